// Stand-ins for the analysis views that are not in this build yet.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/views/views_draw.h"

namespace velka::ui {

// Draws nothing; it differs from the search bar of the Items tab by its parameter list.
void draw_search_bar(GuiApp&) {}

void draw_row_limit_selector(GuiApp&) {}

void draw_actor_panel(GuiApp& app) {
  if (app.actor_error) text_colored(app.theme.error(), *app.actor_error);
  text_colored(current_visuals().noninteractive.fg, "The actor panel is not available in this build yet.");
}

void draw_weekly_window(GuiApp& app, bool& close_requested) {
  if (app.weekly_running) {
    text_plain("Building report\u2026");
    ImGui::SameLine();
    spinner(16);
  }
  if (app.weekly_error) text_colored(app.theme.error(), *app.weekly_error);
  // The report goes through "%s" so that percent signs in it are not taken as format codes.
  if (!app.weekly_markdown.empty()) ImGui::TextWrapped("%s", app.weekly_markdown.c_str());
  ImGui::Separator();
  // Only raises the flag; closing the window is left to the caller.
  if (ImGui::Button("Close")) close_requested = true;
}

}  // namespace velka::ui
