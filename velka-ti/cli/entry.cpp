#include "velka-ti/cli/entry.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "shared/core/error.h"
#include "velka-ti/cli/cli_parse.h"
#include "velka-ti/cli/dispatch.h"
#include "velka-ti/cli/startup.h"
#include "velka-ti/cli/usage_failure.h"

namespace velka::cli {

namespace {

constexpr int kUsageFailure = 2;
constexpr int kInternalFailure = 101;

// One run: start-up, then the subcommand. The start-up products are released
// in reverse order when this returns or throws.
void run_command(const Cli& cli) {
  Startup startup = start_up(cli, std::cerr);
  dispatch(cli, startup);
}

}  // namespace

int program_entry(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParseResult parsed = parse_cli(args, std::cout, std::cerr);
    if (const auto* exit = std::get_if<ParseExit>(&parsed)) return exit->status;

    try {
      run_command(std::get<Cli>(parsed));
    } catch (const UsageFailure& e) {
      std::cout.flush();
      std::cerr << e.what() << '\n';
      return kUsageFailure;
    } catch (const Error& e) {
      std::cout.flush();
      std::cerr << e.report();
      return 1;
    } catch (const std::logic_error&) {
      throw;  // a broken invariant of the program itself
    } catch (const std::exception& e) {
      // Failures of the system below us (files, memory) end the run like
      // any other error.
      std::cout.flush();
      std::cerr << Error(e.what()).report();
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "internal failure: " << e.what() << '\n';
    return kInternalFailure;
  } catch (...) {
    std::cerr << "internal failure\n";
    return kInternalFailure;
  }
}

}  // namespace velka::cli
