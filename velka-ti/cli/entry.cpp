#include "velka-ti/cli/entry.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/file.h"
#include "velka-ti/cli/cli_parse.h"
#include "velka-ti/cli/startup.h"
#include "velka-ti/cli/usage_failure.h"

namespace velka::cli {

namespace {

constexpr int kUsageFailure = 2;
constexpr int kInternalFailure = 101;

// Standard output carries the result of a run, so a write to it that failed
// (a full disk, a reader that went away) makes the run fail. The stream only
// keeps that it failed; the system's reason is known only when the final
// flush is the write that fails.
void check_standard_output() {
  const bool failed_before = !std::cout;
  errno = 0;
  std::cout.flush();
  if (std::cout) return;
  const int err = failed_before ? 0 : errno;
  if (err == 0) throw Error("failed to write to standard output");
  throw Error("failed to write to standard output", {os_error_text(err)});
}

// One run: start-up, then the flow of the chosen subcommand. The start-up
// products are released in reverse order when this returns or throws.
void run_command(const Cli& cli, Sleeper& pauses) {
  Startup startup = start_up(cli, std::cerr);
  startup.pauses = &pauses;
  cli.command.run(cli, startup);
  check_standard_output();
}

int report(const Error& e) {
  // Messages carry outside text (links, feed titles, answers of servers).
  std::cerr << text::for_terminal(e.report());
  return 1;
}

}  // namespace

int program_entry(int argc, char** argv, Sleeper& pauses) {
  // A closed pipe on standard output (`velka-ti list | head`) shows as a
  // failed write, reported like any other, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParseResult parsed = parse_cli(args, std::cout, std::cerr);
    if (const auto* exit = std::get_if<ParseExit>(&parsed)) {
      if (exit->status != 0) return exit->status;
      try {
        check_standard_output();  // the help or version text
      } catch (const Error& e) {
        return report(e);
      }
      return 0;
    }

    try {
      run_command(std::get<Cli>(parsed), pauses);
    } catch (const UsageFailure& e) {
      std::cout.flush();
      std::cerr << e.what() << '\n';
      return kUsageFailure;
    } catch (const Error& e) {
      std::cout.flush();
      return report(e);
    } catch (const std::logic_error&) {
      throw;  // a broken invariant of the program itself
    } catch (const std::exception& e) {
      // Failures of the system below us (files, memory) end the run like
      // any other error.
      std::cout.flush();
      return report(Error(e.what()));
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
