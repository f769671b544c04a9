/*
 * Runs the update check as a job and turns its outcome into the fields and flags the dialogs are
 * drawn from. spawn hides all three dialogs and starts the job; take picks up a finished result
 * and raises exactly one flag.
 */
#include "velka-ti-ui/views/update_view.h"

#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

void UpdateView::spawn() {
  if (job_.running()) return;
  show_update_available = show_no_updates = show_update_failed = false;
  job_.start([run = runners.update_check] { return run(); });
}

void UpdateView::take(GuiApp& app) {
  auto done = job_.take();
  if (!done) return;
  app.repaint_requested = true;
  if (done->result) {
    if (auto* info = std::get_if<UpdateInfo>(&*done->result)) {
      latest_version = info->version;
      download_url = info->download_url;
      changelog_url = info->changelog_url;
      release_notes = info->notes;
      // Compared with the running program's kVersion, the default second argument. An equal or
      // older release counts as no update.
      bool newer = is_newer_version(info->version);
      show_update_available = newer;
      show_no_updates = !newer;
      show_update_failed = false;
      return;
    }
    update_message = std::get<std::string>(*done->result);
  } else {
    // The worker ended without a result; the dialog gives the cause too.
    update_message = done->failure;
  }
  show_update_available = show_no_updates = false;
  show_update_failed = true;
}

}  // namespace velka::ui
