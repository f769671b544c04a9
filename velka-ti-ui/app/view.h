#pragma once
// One part of the window: a tab of the main view, a floating window, header
// buttons, or several of these together. A view owns its state and its
// jobs; the shell (GuiApp) holds the views in a list and, every frame, first
// hands each view its finished results and then lets each draw its parts,
// in list order. Views meet only through the shell: the status message, the
// toast, the changes one announces and another reloads for, and the buttons
// a view adds to every row of the article table.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velka::ui {

class GuiApp;

// What a view changed in the database, for the views that show it.
enum Change : unsigned { kItemsChanged = 1u << 0, kIocsChanged = 1u << 1 };

// A button in every row of the article table.
struct ArticleAction {
  const char* column;  // the table's header
  const char* button;
  const char* probe;   // the button is probed as "row:<id>:<probe>"
  std::function<void(GuiApp&, std::int64_t item_id)> run;
};

class View {
 public:
  virtual ~View() = default;

  // The label of the view's tab in the header's view selector; none for a
  // view without one.
  virtual const char* tab() const { return nullptr; }

  // Takes the results its jobs finished; runs every frame before anything
  // is drawn.
  virtual void take_results(GuiApp&) {}
  // First frame of the window (after start-up).
  virtual void first_frame(GuiApp&) {}
  // True while frames should keep coming for it: a job runs, a spinner
  // turns.
  virtual bool animating() const { return false; }
  // True while its busy card is up: the panels below are dimmed.
  virtual bool dims_panels() const { return false; }

  // Buttons of the header row, after "↻ Refresh".
  virtual void draw_header_buttons(GuiApp&) {}
  // Entries of the application menu, above "Themes".
  virtual void draw_app_menu(GuiApp&) {}
  // The central area while its tab is chosen: the status row (the counts
  // and the row-limit choices), then the body.
  virtual void draw_status_row(GuiApp&) {}
  virtual void draw_body(GuiApp&) {}
  // Its floating windows and layers, after the panels.
  virtual void draw_windows(GuiApp&) {}

  // "↻ Refresh": `shown` is true for the view whose tab is on screen.
  virtual void refresh(GuiApp&, bool /*shown*/) {}
  // Another view changed the database. When `status_after` is set, it is
  // the status message once the reload it causes is done.
  virtual void changed(GuiApp&, unsigned /*changes*/, const std::optional<std::string>& /*status_after*/) {}

  // Buttons it adds to the rows of the article table.
  virtual std::vector<ArticleAction> article_actions() { return {}; }
};

}  // namespace velka::ui
