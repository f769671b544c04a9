/*
 * Runs the statistics report as a job: request() empties the window's text and starts it, take()
 * later stores the outcome as text or error.
 */
#include "velka-ti-ui/views/stats_view.h"

#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

void StatsView::request(GuiApp& app) {
  stats_text.clear();
  stats_error.reset();
  if (job_.running()) return;
  // Captures copies, so settings changed during a run affect only later reports.
  job_.start([run = runners.stats, days = stats_days, junk = include_junk, db = app.db_path] {
    return run(days, junk, db);
  });
}

void StatsView::take(GuiApp& app) {
  auto done = job_.take();
  if (!done) return;
  app.repaint_requested = true;
  if (!done->result) stats_error = shown_text(done->failure);
  else if (done->result->ok) stats_text = done->result->text;
  else stats_error = shown_text(done->result->text);
  glyph_needs().add(stats_text);
}

}  // namespace velka::ui
