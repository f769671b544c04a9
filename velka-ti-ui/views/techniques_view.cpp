/*
 * Runs the technique lookup for one article as a job. start() resets the window's state before
 * launching it, and take() replaces the list or the error, so that one is empty whenever the other
 * is set.
 */
#include "velka-ti-ui/views/techniques_view.h"

#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

void TechniquesView::start(GuiApp& app, std::int64_t item_id) {
  technique_item_id = item_id;
  technique_error.reset();
  technique_list.clear();
  techniques_open = true;
  job_.start([run = runners.techniques, db = app.db_path, item_id] { return run(db, item_id); });
  app.repaint_requested = true;
}

void TechniquesView::take(GuiApp& app) {
  auto done = job_.take();
  if (!done) return;
  app.repaint_requested = true;
  if (done->result && done->result->ok) {
    technique_list = std::move(done->result->lines);
    for (const std::string& line : technique_list) glyph_needs().add(line);
    technique_error.reset();
  } else {
    technique_list.clear();
    // A job that ran reports its own error; without a result, the job's failure text is shown.
    technique_error = shown_text(done->result ? done->result->error : done->failure);
  }
}

}  // namespace velka::ui
