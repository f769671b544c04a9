// The "MITRE Techniques" window.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/mitretech.h"
#include "velka-ti-ui/views/techniques_view.h"

namespace velka::ui {

namespace {

// Draws one of four bodies: the busy line, the error, the list, or a note that nothing was found.
// Closing is only signalled through close_requested; the body does not touch the window's own
// flag.
void draw_techniques_body(GuiApp& app, TechniquesView& view, bool& close_requested) {
  std::size_t count = view.technique_list.size();
  // A list with this single placeholder line counts as 0, yet it is not empty, so the line itself
  // is still drawn in the list below.
  if (count == 1 && view.technique_list[0] == "No techniques found") count = 0;
  text_plain("Techniques: " + std::to_string(count));
  ImGui::Separator();
  // Running is tested first, so an error or list still held from before stays hidden during a
  // fetch.
  if (view.running()) {
    busy_line("Fetching techniques\u2026");
  } else if (view.technique_error) {
    shown_text_block("techniques:error", app.theme.error(), *view.technique_error);
  } else if (!view.technique_list.empty()) {
    // The negative height keeps footer_height() free below the scrolling list for the separator
    // and the button.
    ImGui::BeginChild("##techniques", ImVec2(0, -footer_height()));
    for (const auto& line : view.technique_list) mono_text(line);
    ImGui::EndChild();
  } else {
    text_plain("No techniques found.");
  }
  ImGui::Separator();
  if (ImGui::Button("Close")) close_requested = true;
  probe_item("techniques:close");
}

}  // namespace

TechniquesView::TechniquesView() { runners.techniques = fetch_item_techniques; }

void TechniquesView::take_results(GuiApp& app) { take(app); }

// The callback captures this, so the view must outlive the actions it returns.
std::vector<ArticleAction> TechniquesView::article_actions() {
  return {{"MITRE ATT&CK", "MITRE Techniques", "mitre", [this](GuiApp& app, std::int64_t id) { start(app, id); }}};
}

void TechniquesView::draw_windows(GuiApp& app) {
  if (!techniques_open) return;
  closable_window("MITRE Techniques", techniques_open, ImVec2(600, 360), 3,
                  [&](bool& close) { draw_techniques_body(app, *this, close); });
}

}  // namespace velka::ui
