/*
 * Runs the console program for ingest, enrichment and statistics, and reads its output. Each run
 * resolves the program and the database, waits for the child and folds every outcome into a
 * JobResult, so callers get failures as text. Ingest and enrichment share one routine that differs
 * by its argument and texts; statistics has its own, because its result is the child's output
 * itself. The line parsers turn single output lines into the name of a finished unit, and
 * busy_progress words such counts for display.
 */
#include "velka-ti-ui/views/ingest.h"

#include <iostream>
#include <system_error>

#include "platform/env.h"
#include "shared/core/db.h"
#include "velka-ti-ui/app/bridge.h"

namespace velka::ui {

namespace fs = std::filesystem;

namespace {

// Serves both as the text searched for in the child's output and as the message shown, so it must
// match the console program's wording exactly.
constexpr std::string_view kNoKeysLine = "No VT or URLHaus API keys configured; skipping IOC enrichment.";

// The failure text ends inside an open parenthesis that run_header_job closes after the status: a
// status shown as 2 gives "Ingest failed (exit 2): stdout: ...".
struct Texts {
  const char* argument;
  const char* success;
  const char* failure;  // "... (exit "
};

// Ingest and enrichment share every step but their argument and texts.
JobResult run_header_job(const fs::path& window_db, const Texts& texts, bool enrichment, JobContext* job) {
  PathOrError cli = resolve_cli_path();
  if (!cli.ok()) return JobResult::failure("CLI resolve error: " + cli.error);
  fs::path db = ingest_database(window_db);
  std::error_code ec;
  if (fs::status(db, ec).type() == fs::file_type::not_found || ec)
    return JobResult::failure("VELKA_TI_DB='" + display(db) + "' does not exist.");
  fs::path cwd = job_working_dir(db);
  try {
    // A trial open: the connection is dropped at once, and only the error matters. It reports a
    // database that exists but cannot be opened before a child is started.
    db::Connection::open(db.native());
  } catch (const Error& e) {
    return JobResult::failure("Failed to open DB '" + display(db) + "': " + e.message());
  }
  // The child acts on the very file the window shows, whatever its own
  // default would pick.
  fs::path child_db = fs::absolute(db, ec);
  if (ec) child_db = db;
  ChildOutcome outcome = run_console_child(cli.path, {texts.argument}, cwd, child_db, true, job);
  if (auto* failed = std::get_if<SpawnFailure>(&outcome)) {
    // When a second program was tried as well, both names and both errors are reported; the
    // working directory is named only when there was no fallback.
    if (failed->fallback)
      return JobResult::failure("Spawn failed for '" + failed->program + "': " + failed->error +
                                " (fallback '" + failed->fallback->first + "': " +
                                failed->fallback->second + ")");
    return JobResult::failure("Spawn failed for '" + failed->program + "': " + failed->error +
                              " (cwd: " + display(cwd) + ")");
  }
  const auto& out = std::get<ChildOutput>(outcome);
  if (out.status != 0)
    return JobResult::failure(std::string(texts.failure) + format_exit_status(out.status) +
                              "): stdout: " + out.stdout_text + "\nstderr: " + out.stderr_text);
  // Without keys the child still exits with 0, so only this line in its output tells a skipped run
  // from a completed one.
  if (enrichment && out.stdout_text.find(kNoKeysLine) != std::string::npos)
    return JobResult::success(std::string(kNoKeysLine));
  return JobResult::success(texts.success);
}

}  // namespace

fs::path ingest_database(const fs::path& window_db) {
  if (auto env = platform::get_env("VELKA_TI_DB")) return fs::path(*env);
  return window_db;
}

JobResult run_ingest_yesterday(const fs::path& window_db, JobContext* job) {
  return run_header_job(window_db, {"ingest-yesterday-only", "\u2714 Ingest completed", "Ingest failed (exit "},
                        false, job);
}

JobResult run_enrich_iocs(const fs::path& window_db, JobContext* job) {
  return run_header_job(window_db, {"enrich-iocs", "\u2714 Enrichment completed", "Enrichment failed (exit "},
                        true, job);
}

// Returns text only for lines that finish a feed: "[ingest] FeedA" gives "FeedA", while "[ingest]
// window ..." and lines without the prefix give nothing.
std::optional<std::string> ingest_feed_of_line(std::string_view line) {
  constexpr std::string_view prefix = "[ingest] ";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  std::string_view rest = line.substr(prefix.size());
  if (rest.rfind("window ", 0) == 0) return std::nullopt;
  // These two must be tested before the general " failed" check below, which would reject them.
  // The result keeps the phrase and drops the reason: "fetch_and_parse failed for FeedA: timeout"
  // gives "fetch_and_parse failed for FeedA".
  for (std::string_view per_feed : {"fetch_and_parse failed for ", "SQLite open failed for "})
    if (rest.rfind(per_feed, 0) == 0) return std::string(rest.substr(0, rest.find(": ")));
  // The other lines with a message are about single entries.
  if (rest.find(" failed") != std::string_view::npos || rest.find(": ") != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

// The source prefix is left out of the result, so "[vt] md5 abc -> 4" and "[urlhaus] md5 abc -> 0"
// both give "md5 abc".
std::optional<std::string> enrich_indicator_of_line(std::string_view line) {
  for (std::string_view prefix : {"[vt] ", "[urlhaus] "}) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::size_t arrow = line.find(" -> ");
    if (arrow == std::string_view::npos) return std::nullopt;
    // The arrow's position counts from the start of the line, so the prefix length comes off: with
    // "[vt] md5 abc -> 4" the arrow is at 12, and 12 - 5 leaves the 7 characters of "md5 abc".
    return std::string(line.substr(prefix.size(), arrow - prefix.size()));
  }
  constexpr std::string_view failed = "Enrich failed for (";
  if (line.rfind(failed, 0) == 0) {
    // The closing mark includes "src#", so a parenthesis inside the value does not end it early. A
    // line without the mark gives nothing.
    std::size_t close = line.find("), src#");
    if (close != std::string_view::npos) return std::string(line.substr(failed.size(), close - failed.size()));
  }
  return std::nullopt;
}

std::string busy_progress(const JobProgress& progress, std::string_view units) {
  // A fraction wins even when units were counted too; (3, 12) gives "3 of 12".
  if (progress.fraction)
    return std::to_string(progress.fraction->first) + " of " + std::to_string(progress.fraction->second);
  if (progress.units) return std::string(units) + ": " + std::to_string(progress.units);
  return "";
}

// Takes its database from resolve_job_database, not ingest_database, and passes no JobContext to
// the child run.
JobResult run_cli_stats(std::uint32_t days, bool include_junk, const fs::path& window_db) {
  PathOrError cli = resolve_cli_path({}, "VELKA_TI_CLI points to missing file: ");
  if (!cli.ok()) return JobResult::failure(cli.error);
  PathOrError db = resolve_job_database(window_db);
  if (!db.ok()) return JobResult::failure(db.error);
  fs::path cwd = job_working_dir(db.path);
  // Each argument is an element of its own: 7 days with junk gives "stats", "--days", "7",
  // "--include-junk".
  std::vector<std::string> args = {"stats", "--days", std::to_string(days)};
  if (include_junk) args.emplace_back("--include-junk");
  std::cerr << "[stats] exe=" << display(cli.path) << " cwd=" << display(cwd) << " db=" << display(db.path)
            << " days=" << days << " include_junk=" << (include_junk ? "true" : "false") << "\n";
  ChildOutcome outcome = run_console_child(cli.path, args, cwd, db.path, false);
  if (auto* failed = std::get_if<SpawnFailure>(&outcome))
    return JobResult::failure("spawn failed: " + display(cli.path) + " (" + failed->error + ")");
  const auto& out = std::get<ChildOutput>(outcome);
  if (out.status != 0)
    return JobResult::failure("Stats failed (" + format_exit_status(out.status) + "): " + out.stderr_text +
                              "\nstdout: " + out.stdout_text);
  return JobResult::success(out.stdout_text);
}

}  // namespace velka::ui
