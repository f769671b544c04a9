/*
 * Has the console program summarise one article, then reads the result from the database, since
 * the child's output is used only for reporting failures. Each step returns early with its own
 * message, so the read happens only after exit status 0. Both steps use the one path that
 * resolve_job_database returned.
 */
#include "velka-ti-ui/views/summary.h"

#include <iostream>

#include "shared/core/db.h"
#include "shared/core/text.h"
#include "velka-ti-ui/app/bridge.h"

namespace velka::ui {

JobResult summarize_item(const std::filesystem::path& window_db, std::int64_t item_id) {
  PathOrError cli = resolve_cli_path();
  if (!cli.ok()) return JobResult::failure(cli.error);
  PathOrError db = resolve_job_database(window_db);
  if (!db.ok()) return JobResult::failure(db.error);
  auto cwd = job_working_dir(db.path);
  ChildOutcome outcome =
      run_console_child(cli.path, {"summarize-one", std::to_string(item_id)}, cwd, db.path, false);
  if (auto* failed = std::get_if<SpawnFailure>(&outcome))
    return JobResult::failure("spawn failed: " + display(cli.path) + " (" + failed->error + ")");
  const auto& out = std::get<ChildOutput>(outcome);
  if (out.status != 0) {
    std::cerr << "summarize-one failed (status " << format_exit_status(out.status) << "):\nstderr: "
              << out.stderr_text << "\nstdout: " << out.stdout_text << "\n";
    return JobResult::failure("Summary failed (" + format_exit_status(out.status) + "): " + out.stderr_text);
  }
  std::string summary;
  try {
    auto conn = db::Connection::open(db.path.native());
    // The inner try keeps a failed query apart from a failed open, as the two give different
    // messages.
    try {
      // A NULL summary and a missing row both leave the string empty, which counts as success with
      // a placeholder text below.
      auto st = conn.prepare("SELECT COALESCE(summary, '') FROM items WHERE id = ?1");
      st.bind(1, item_id);
      if (st.step()) summary = st.column_text(0);
    } catch (const Error& e) {
      return JobResult::failure("Summarized, but failed to read summary from DB: query summary: " + e.message());
    }
  } catch (const Error& e) {
    return JobResult::failure("Summarized, but failed to read summary from DB: open db '" + display(db.path) +
                              "': " + e.message());
  }
  // Trimming serves only this test; a summary with text in it is returned with its whitespace.
  if (text::trim(summary).empty()) return JobResult::success("Summary not available.");
  return JobResult::success(summary);
}

}  // namespace velka::ui
