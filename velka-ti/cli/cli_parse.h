#pragma once
// Parsing of the velka-ti command line into `Cli`.
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "velka-ti/cli/commands.h"

namespace velka::cli {

// The run ends here with this exit status: 0 after a help or version text
// was printed to `out`, 2 after a usage error (or, for an empty command
// line, the help) was printed to `err`.
struct ParseExit {
  int status;
};

using ParseResult = std::variant<Cli, ParseExit>;

// "velka-ti v1.4.1": the program name and version printed by -V/--version.
std::string version_text();

// Matches `args` (the process arguments without the program path) against
// the grammar. Returns the parsed command line, or the exit status after
// printing help, version or a usage error. Reads the environment variable
// VELKA_TI_DB (the fallback of `taxii-ingest --db-path`) once per call.
// Never touches files or the network. A std::logic_error means the grammar
// tables and the records disagree (an internal failure).
ParseResult parse_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velka::cli
