#pragma once
// A usage failure that a subcommand finds after parsing (a value the
// grammar leaves optional but the command needs): its line goes to standard
// error as it stands, without the error report, and the run ends with the
// usage status 2, like a parse error.
#include <stdexcept>
#include <string>

namespace velka::cli {

class UsageFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velka::cli
