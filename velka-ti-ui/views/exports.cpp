/*
 * Background exports started from the header: the STIX export has the console program do the work
 * and turns its outcome into one status sentence, while the rule export goes through a replaceable
 * runner. The start methods copy the runner and the database path into the job, so the worker does
 * not read them from the view.
 */
#include "velka-ti-ui/views/exports.h"

#include <system_error>

#include "velka-ti-ui/app/bridge.h"
#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/ingest.h"

namespace velka::ui {

namespace fs = std::filesystem;

std::string run_stix_export(const fs::path& window_db, JobContext* job) {
  PathOrError cli = resolve_cli_path();
  fs::path db = ingest_database(window_db);
  std::error_code ec;
  // Any other status error, such as a folder that may not be read, ends here with the same
  // message.
  if (fs::status(db, ec).type() == fs::file_type::not_found || ec)
    return "VELKA_TI_DB='" + display(db) + "' does not exist.";
  fs::path cwd = job_working_dir(db);
  if (!cli.ok()) return "CLI resolve error: " + cli.error;
  // The child runs in cwd, where a relative path would be looked up anew: "data/ti.db" could
  // become "data/data/ti.db".
  fs::path child_db = fs::absolute(db, ec);
  if (ec) child_db = db;
  ChildOutcome outcome = run_console_child(cli.path, {"export-stix"}, cwd, child_db, false, job);
  if (auto* failed = std::get_if<SpawnFailure>(&outcome))
    return "Spawn failed for " + failed->program + ": " + failed->error + " (cwd: " + display(cwd) + ")";
  const auto& out = std::get<ChildOutput>(outcome);
  if (out.status != 0)
    return "Export failed (status " + format_exit_status(out.status) + "): " + out.stderr_text + "\n(cli: " +
           display(cli.path) + " | cwd: " + display(cwd) + ")";
  open_target(display(cwd));
  return "\u2714 STIX export completed to " + display(cwd);
}

void ExportsView::start_stix(GuiApp& app) {
  if (stix_.running()) return;
  stix_.start([run = runners.stix, db = app.db_path](JobContext& job) { return run(db, job); });
}

void ExportsView::start_rules(GuiApp& app, const RuleKind& kind) {
  if (rules_.running()) return;
  // The kind is captured by reference, so it must outlive the job.
  rules_.start([run = runners.rules, db = app.db_path, &kind] { return run(db, kind); });
}

}  // namespace velka::ui
