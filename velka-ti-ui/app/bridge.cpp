/*
 * Turns settings and paths into what a child run needs, starts the child and waits for its result.
 * Paths that cannot be resolved and programs that cannot be started come back as values with an
 * error text, in PathOrError and SpawnFailure, instead of as exceptions. Paths and child output
 * pass through to_valid_utf8 before they go into result texts. No state is kept between calls.
 */
#include "velka-ti-ui/app/bridge.h"

#include <cstdio>
#include <iterator>
#include <system_error>

#include "platform/child.h"
#include "platform/env.h"
#include "platform/process.h"
#include "shared/core/error.h"
#include "shared/core/text.h"

namespace velka::ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtendedPrefix = "\\\\?\\";

// Follows symbolic links, so a dangling link counts as missing, and so does a path whose status
// cannot be read. A folder counts as existing.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

PathOrError canonical_of(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return {{}, "canonicalize(" + display(p) + "): " + ec.message()};
  return {c, {}};
}

}  // namespace

std::string display(const fs::path& path) { return text::to_valid_utf8(path.native()); }

PathOrError resolve_cli_path(const ExeFinder& exe, const std::string& missing_prefix) {
  if (auto value = platform::get_env("VELKA_TI_CLI")) {
    fs::path p(*value);
    std::string name = p.filename().native();
    bool has_extension = name != "." && name != ".." && !p.filename().extension().empty();
    // A path of two or more parts names a place: "tools/velka-ti" has two and "/velka-ti" too, as
    // the root counts. "velka-ti.sh" has one part but an extension, so it is checked as well;
    // plain "velka-ti" is not.
    if (std::distance(p.begin(), p.end()) >= 2 || has_extension) {
      if (!entry_exists(p)) return {{}, missing_prefix + display(p)};
      return canonical_of(p);
    }
    return {p, {}};
  }
  fs::path self;
  try {
    self = exe ? exe() : platform::current_exe();
  } catch (const Error& e) {
    return {{}, "current_exe failed: " + e.message()};
  }
  fs::path candidate = self.parent_path() / "velka-ti";
  if (!entry_exists(candidate))
    return {{}, "CLI not found next to app: " + display(candidate) +
                    " (or set VELKA_TI_CLI to full path)"};
  return canonical_of(candidate);
}

PathOrError resolve_job_database(const fs::path& db_path) {
  if (!entry_exists(db_path)) return {{}, "DB not found at " + display(db_path)};
  return canonical_of(db_path);
}

fs::path job_working_dir(const fs::path& db_path) {
  // For a bare "velka.db" the parent is empty, which names no folder, so "." stands in for it.
  fs::path parent = db_path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::string format_exit_status(unsigned status) {
  // For example, 3 gives "exit code: 3" and 0xC0000005 gives "exit code: 0xc0000005". Eight hex
  // digits and the end mark fit well in the buffer.
  if (status & 0x80000000u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", status);
    return std::string("exit code: 0x") + buf;
  }
  return "exit code: " + std::to_string(status);
}

ChildOutcome run_console_child(const fs::path& program, const std::vector<std::string>& args,
                               const fs::path& working_dir, const std::optional<fs::path>& db_for_env,
                               bool second_attempt, JobContext* job) {
  platform::ChildRequest request;
  request.program = program.native();
  request.args = args;
  request.working_dir = working_dir;
  if (db_for_env) request.extra_env = std::make_pair(std::string("VELKA_TI_DB"), db_for_env->native());
  if (job) {
    // Both callbacks keep the bare job pointer, so the job must live until this function returns.
    request.on_output = [job](int stream, std::string_view piece) { job->output(stream, piece); };
    request.stop_requested = [job] { return job->stop_requested(); };
  }

  auto finish = [](const platform::ChildResult& r, bool second) {
    return ChildOutput{r.status, text::to_valid_utf8(r.out), text::to_valid_utf8(r.err), second};
  };
  const std::string first_text = display(program);
  try {
    return finish(platform::run_child(request), false);
  } catch (const platform::SpawnError& first) {
    // Without a second attempt, or without the prefix, the first error is the whole answer and
    // fallback stays empty.
    if (!second_attempt || first_text.rfind(kExtendedPrefix, 0) != 0)
      return SpawnFailure{first_text, first.message(), std::nullopt};
    // Only the program text changes, from "\\?\C:\x" to "C:\x"; arguments, folder, environment and
    // callbacks stay the same. If this start fails too, both errors are reported, each with the
    // text that was tried.
    request.program = first_text.substr(kExtendedPrefix.size());
    try {
      return finish(platform::run_child(request), true);
    } catch (const platform::SpawnError& second) {
      return SpawnFailure{first_text, first.message(),
                          std::make_pair(request.program, second.message())};
    }
  }
}

}  // namespace velka::ui
