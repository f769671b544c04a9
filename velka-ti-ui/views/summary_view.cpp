#include "velka-ti-ui/views/summary_view.h"

#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

void SummaryView::open_for(GuiApp& app, std::int64_t item_id) {
  summary_item_id = item_id;
  summary_open = true;
  summary_text.clear();
  summary_error.reset();
  spawn(app);
}

void SummaryView::spawn(GuiApp& app) {
  if (job_.running() || !summary_item_id) return;
  job_.start([run = runners.summary, db = app.db_path, id = *summary_item_id] {
    return SummaryMessage{id, run(db, id)};
  });
}

void SummaryView::take(GuiApp& app) {
  auto done = job_.take();
  if (!done) return;
  app.repaint_requested = true;
  if (!done->result) {
    summary_error = shown_text(done->failure);
    return;
  }
  if (summary_item_id != done->result->item_id) {
    // Made for an article the window no longer shows: drop it and make the
    // summary of the one it shows now.
    spawn(app);
    return;
  }
  const JobResult& r = done->result->result;
  if (r.ok) {
    summary_text = r.text;
    glyph_needs().add(summary_text);
  } else {
    summary_error = shown_text(r.text);
  }
}

}  // namespace velka::ui
