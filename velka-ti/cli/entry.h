#pragma once
#include "shared/core/sleeper.h"

namespace velka::cli {

// Process entry: parses the command line, runs start-up and the subcommand,
// and returns the exit status (0 success, 1 error report, 2 usage error,
// 101 internal failure). The pauses of `enrich-iocs` between indicators
// wait on `pauses`; a program built for tests passes one that keeps them
// short.
int program_entry(int argc, char** argv, Sleeper& pauses = real_sleeper());

}  // namespace velka::cli
