/*
 * Keeps the article list and the search hits side by side, with search_active telling which one is
 * current. Reload and search are separate jobs that work on copied inputs; the take methods apply
 * their results and set the status message.
 */
#include "velka-ti-ui/views/items_view.h"

#include <utility>

#include "shared/core/text.h"
#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

void ItemsView::reload(GuiApp& app, std::optional<std::string> status_after) {
  // The closing message travels with the load, so it can be set after the load's own status
  // changes.
  reload_.start([db = app.db_path.string(), limit = item_limit, after = std::move(status_after)] {
    return Reload{load_items(db, limit), after};
  });
}

void ItemsView::set_items(std::vector<ItemRow> rows) {
  items = std::move(rows);
  for (const ItemRow& r : items) {
    glyph_needs().add(r.title);
    glyph_needs().add(r.source);
  }
}

void ItemsView::take_reload(GuiApp& app) {
  auto done = reload_.take();
  if (!done) return;
  app.repaint_requested = true;
  if (!done->result) {
    app.set_status(done->failure);
    return;
  }
  ItemsLoad& load = done->result->load;
  // Count and rows succeed or fail separately: a failed count sets the total to 0 but still lets
  // new rows in.
  if (load.total) {
    total_items = *load.total;
  } else {
    total_items = 0;
    app.set_status("COUNT failed: " + load.count_error);
  }
  if (load.items) {
    set_items(std::move(*load.items));
    // Cleared only when both parts worked; otherwise the COUNT message just set would be lost.
    if (load.total) app.clear_status();
  } else {
    app.set_status(load.items_error);
  }
  if (done->result->status_after) app.set_status(*done->result->status_after);
}

void ItemsView::clear_search() {
  search_text.clear();
  search_hits.clear();
  search_active = false;
  search_.forget();
}

void ItemsView::run_search(GuiApp& app) {
  std::string_view needle = text::trim(search_text);
  if (needle.empty()) {
    search_hits.clear();
    search_active = false;
    // Drops a search still running, whose hits would otherwise replace the list after the box was
    // emptied.
    search_.forget();
    return;
  }
  // The needle is a view into search_text, which can be edited while the worker runs, so the job
  // gets its own string.
  search_.start([run = runners.search, db = app.db_path.string(), text = std::string(needle), limit = item_limit] {
    return run(db, text, limit);
  });
}

void ItemsView::take_search(GuiApp& app) {
  auto done = search_.take();
  if (!done) return;
  app.repaint_requested = true;
  const std::string error = done->result ? done->result->error : done->failure;
  if (done->result && done->result->hits) {
    search_hits = std::move(*done->result->hits);
    for (const SearchHit& h : search_hits) {
      if (h.title) glyph_needs().add(*h.title);
      glyph_needs().add(h.source);
    }
    // Also set for an empty list of hits: a search that found nothing still counts as active,
    // unlike a failed one.
    search_active = true;
    return;
  }
  app.set_status("Search failed: " + error);
  search_hits.clear();
  search_active = false;
}

void ItemsView::choose_limit(GuiApp& app, std::uint64_t limit) {
  item_limit = limit;
  if (search_active) run_search(app);
  else reload(app);
}

}  // namespace velka::ui
