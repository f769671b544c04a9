#pragma once
// The drawing of the analysis views that the shell calls.
#include "velka-ti-ui/app/state.h"

namespace velka::ui {

// The search row of the Items view.
void draw_search_bar(GuiApp& app);
// The row-limit choices at the right end of the status row.
void draw_row_limit_selector(GuiApp& app);
// The Actors view.
void draw_actor_panel(GuiApp& app);
// The body of the "Weekly Report" window.
void draw_weekly_window(GuiApp& app, bool& close_requested);

}  // namespace velka::ui
