#pragma once
// Runs the one subcommand of a run with the products of start-up.
#include "velka-ti/cli/commands.h"
#include "velka-ti/cli/startup.h"

namespace velka::cli {

// Throws velka::Error when the subcommand fails.
void dispatch(const Cli& cli, Startup& startup);

}  // namespace velka::cli
