#pragma once
// Finding the console program and running it as a child for the window's
// jobs. Every child run of the window goes through run_console_child.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velka-ti-ui/app/job.h"

namespace velka::ui {

// A path, or the error text of why there is none.
struct PathOrError {
  std::filesystem::path path;
  std::string error;
  bool ok() const { return error.empty(); }
};

using ExeFinder = std::function<std::filesystem::path()>;  // throws velka::Error

// The console program: VELKA_TI_CLI when set (a value with a folder or an
// extension must exist and is made canonical; a bare name is looked up in
// PATH when started), else "velka-ti" beside this program's executable.
// `missing_prefix` words the error for a VELKA_TI_CLI path that does not exist.
PathOrError resolve_cli_path(const ExeFinder& exe = {},
                             const std::string& missing_prefix = "VELKA_TI_CLI missing: ");

// The canonical path of the existing database file `db_path`, or
// "DB not found at <path>".
PathOrError resolve_job_database(const std::filesystem::path& db_path);

// The working folder of a child run: the database's folder, "." when the
// path has none.
std::filesystem::path job_working_dir(const std::filesystem::path& db_path);

// "exit code: N", or "exit code: 0x..." when bit 31 is set.
std::string format_exit_status(unsigned status);

struct ChildOutput {
  unsigned status = 0;
  std::string stdout_text;  // UTF-8, invalid bytes replaced
  std::string stderr_text;
  bool second_start = false;  // the start without the extended-length prefix ran it
};

struct SpawnFailure {
  std::string program;
  std::string error;
  std::optional<std::pair<std::string, std::string>> fallback;  // program, error
};

using ChildOutcome = std::variant<ChildOutput, SpawnFailure>;

// Runs `program` with `args` in `working_dir`; VELKA_TI_DB is set to
// `db_for_env` in the child's environment when given. With `second_attempt`
// a failed start of a program text beginning "\\?\" is tried once more
// without those four characters. With `job`, the child's output goes to it
// as it comes, and the child is ended when the job is asked to stop.
ChildOutcome run_console_child(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir,
                               const std::optional<std::filesystem::path>& db_for_env,
                               bool second_attempt, JobContext* job = nullptr);

// The path as text for messages (invalid bytes replaced).
std::string display(const std::filesystem::path& path);

}  // namespace velka::ui
