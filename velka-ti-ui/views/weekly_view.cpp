/*
 * Holds the weekly report's text and error and keeps them in step with a background job. request
 * empties both and starts the job, take stores the outcome as either text or error, and
 * export_report writes the stored text to disk.
 */
#include "velka-ti-ui/views/weekly_view.h"

#include "velka-ti-ui/app/bridge.h"
#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/weekly_report.h"

namespace velka::ui {

void WeeklyView::request(GuiApp& app) {
  weekly_markdown.clear();
  weekly_error.reset();
  // With a job already under way no second one starts; its result will fill the text just emptied.
  if (job_.running()) return;
  // The runner and the path are captured by copy, so later changes to either do not reach the
  // running job.
  job_.start([run = runners.weekly, db = app.db_path] { return run(db); });
}

void WeeklyView::take(GuiApp& app) {
  auto done = job_.take();
  if (!done) return;
  app.repaint_requested = true;
  if (!done->result) {
    weekly_error = done->failure;
  } else if (done->result->ok) {
    weekly_markdown = done->result->text;
    glyph_needs().add(weekly_markdown);
  } else {
    weekly_error = done->result->text;
  }
}

void WeeklyView::export_report(GuiApp& app, timeutil::Instant now) {
  // An export stands for the report on screen; with none, writing would
  // replace that week's file with nothing.
  if (job_.running()) {
    weekly_error = "Export refused: the weekly report is still being calculated.";
    return;
  }
  if (weekly_markdown.empty()) {
    weekly_error = weekly_error ? "Export refused: the weekly report failed: " + *weekly_error
                                : std::string("Export refused: there is no weekly report to export.");
    return;
  }
  try {
    // An Error here sets only the error text. The report stays in place, so the export can be
    // tried again.
    const std::filesystem::path file = write_weekly_report(app.db_path, weekly_markdown, now);
    app.show_toast("Export completed: " + display(file));
  } catch (const Error& e) {
    weekly_error = e.message();
  }
}

}  // namespace velka::ui
