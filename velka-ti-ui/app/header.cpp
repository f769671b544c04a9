/*
 * Reloads the data behind the shown view and runs the STIX export as a console child. Both report
 * through GuiApp: failed actor loads go to actor_error, the outcome of an export to status. Each
 * failing step of the export sets its own message and returns, so the output folder is opened only
 * after a child that ended with status 0.
 */
#include "velka-ti-ui/app/header.h"

#include <system_error>

#include "velka-ti-ui/app/bridge.h"
#include "velka-ti-ui/app/ingest.h"
#include "velka-ti-ui/app/main_view.h"

namespace velka::ui {

namespace fs = std::filesystem;

void refresh_current_view(GuiApp& app) {
  app.search_text.clear();
  app.search_hits.clear();
  app.search_active = false;
  switch (app.view_mode) {
    case kItemsView: refresh_items(app); break;
    case kIocsView: refresh_ioc_list(app); break;
    default: {
      try {
        app.actors = load_actor_list(app.conn);
        app.actor_error.reset();
      } catch (const Error& e) {
        app.actor_error = "Failed to refresh actors: " + e.message();
        return;
      }
      // With no actor selected, the reloaded list is all there is to do.
      if (!app.selected_actor_id) return;
      try {
        auto detail = load_actor_detail(app.conn, *app.selected_actor_id);
        if (auto* found = std::get_if<ActorDetail>(&detail)) {
          app.actor_detail = std::move(*found);
        } else {
          // The load can answer with something other than a detail. The id and the old detail then
          // go together, so no detail is left behind without a selection.
          app.selected_actor_id.reset();
          app.actor_detail.reset();
        }
      } catch (const Error& e) {
        app.actor_error = "Failed to refresh selected actor: " + e.message();
      }
    }
  }
}

void run_stix_export(GuiApp& app) {
  PathOrError cli = resolve_cli_path();
  fs::path db = ingest_database(app.db_path);
  std::error_code ec;
  // A path whose status cannot be read ends the export here as well, before a child is started.
  if (fs::status(db, ec).type() == fs::file_type::not_found || ec) {
    app.status = "VELKA_TI_DB='" + display(db) + "' does not exist.";
    return;
  }
  fs::path cwd = job_working_dir(db);
  if (!cli.ok()) {
    app.status = "CLI resolve error: " + cli.error;
    return;
  }
  // The child runs in cwd, where a relative path would name a different file, so the path is first
  // made absolute against this process's own directory.
  fs::path child_db = fs::absolute(db, ec);
  if (ec) child_db = db;
  ChildOutcome outcome = run_console_child(cli.path, {"export-stix"}, cwd, child_db, false);
  if (auto* failed = std::get_if<SpawnFailure>(&outcome)) {
    app.status = "Spawn failed for " + failed->program + ": " + failed->error + " (cwd: " + display(cwd) + ")";
    return;
  }
  const auto& out = std::get<ChildOutput>(outcome);
  if (out.status != 0) {
    app.status = "Export failed (status " + format_exit_status(out.status) + "): " + out.stderr_text +
                 "\n(cli: " + display(cli.path) + " | cwd: " + display(cwd) + ")";
    return;
  }
  open_target(display(cwd));
  app.status = "\u2714 STIX export completed to " + display(cwd);
}

}  // namespace velka::ui
