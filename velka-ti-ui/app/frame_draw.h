#pragma once
// The drawing parts of the frame routine, each given GuiApp.
#include <cstdint>
#include <optional>

#include "velka-ti-ui/app/state.h"

namespace velka::ui {

void draw_header_bar(GuiApp& app);
void draw_central_area(GuiApp& app, std::optional<std::int64_t>& techniques_click);
void draw_stats_window(GuiApp& app, bool& close_requested);
void draw_item_summary_window(GuiApp& app, Rgba text_color, Rgba error_color, bool& close_requested);
void draw_mitre_window(GuiApp& app, bool& close_requested);
void draw_about_window(GuiApp& app);
void draw_update_dialogs(GuiApp& app);
// The label "Filter" and a one-line text box bound to `text`.
void draw_filter_row(std::string& text);

}  // namespace velka::ui
