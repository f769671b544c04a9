#pragma once
// The one error type of the program: a message plus an ordered chain of
// causes, outermost first. Functions that can fail throw it; the command
// layer turns it into the report on standard error.
#include <stdexcept>
#include <string>
#include <vector>

namespace velka {

class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::vector<std::string> causes)
      : message_(std::move(message)), causes_(std::move(causes)) {}

  // Wraps `inner` as the first cause of a new error with `message`.
  static Error wrap(std::string message, const Error& inner);
  // Wraps any standard exception (its what() becomes the single cause).
  static Error wrap(std::string message, const std::exception& inner);

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The report of a failed run: "Error: " message, then the "Caused by:"
  // block; ends with a line break.
  std::string report() const;
  // The message followed by every cause, ": " between them, for a line that
  // says why, not only what.
  std::string one_line() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

}  // namespace velka
