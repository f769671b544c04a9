#pragma once

namespace velka::cli {

// Process entry: parses the command line, runs start-up and the subcommand,
// and returns the exit status (0 success, 1 error report, 2 usage error,
// 101 internal failure).
int program_entry(int argc, char** argv);

}  // namespace velka::cli
