// "📊 Show Stats" and the "TI Stats" window.
#include <algorithm>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/ingest.h"
#include "velka-ti-ui/views/stats_view.h"

namespace velka::ui {

namespace {

// The day count and the button both only set a flag, so one frame makes at most one request, with
// the settings as they stand after the widgets.
void draw_stats_body(GuiApp& app, StatsView& view, bool& close_requested) {
  ImGui::AlignTextToFramePadding();
  text_plain("Days:");
  ImGui::SameLine();
  // DragInt edits an int, so the unsigned setting goes through a copy and is clamped to 1..90
  // before it is converted back.
  int days = static_cast<int>(view.stats_days);
  ImGui::SetNextItemWidth(80);
  ImGui::DragInt("##days", &days, 0.25f, 1, 90, "%d", ImGuiSliderFlags_AlwaysClamp);
  view.stats_days = static_cast<std::uint32_t>(std::clamp(days, 1, 90));
  // Refers to the last item drawn, so it must follow DragInt before another widget. It is true
  // once the edit ends: dragging from 14 to 30 asks for one report, not one per step.
  bool refresh = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SameLine();
  check_box("Include junk", &view.include_junk, app.theme.muted());
  probe_item("stats:junk");
  ImGui::SameLine();
  if (ImGui::Button("Refresh")) refresh = true;
  probe_item("stats:refresh");
  ImGui::SameLine();
  if (ImGui::Button("Copy")) ImGui::SetClipboardText(view.stats_text.c_str());
  if (refresh) view.request(app);
  ImGui::Separator();
  if (view.running()) busy_line("Running stats\u2026");
  if (view.stats_error) shown_text_block("stats:error", app.theme.error(), *view.stats_error);
  read_only_text_box("##stats_text", view.stats_text, -footer_height(), fonts().mono);
  probe_item("stats:text");
  ImGui::Separator();
  if (ImGui::Button("Close")) close_requested = true;
  probe_item("stats:close");
}

}  // namespace

StatsView::StatsView() { runners.stats = run_cli_stats; }

void StatsView::take_results(GuiApp& app) { take(app); }

void StatsView::draw_header_buttons(GuiApp& app) {
  // ImGui shows the text before "###" and builds the ID from the rest, so the visible label can
  // change without changing the button's identity.
  if (ImGui::Button("Show Stats###\xF0\x9F\x93\x8A Show Stats")) {
    stats_open = true;
    request(app);
  }
  probe_item("btn:stats");
  ImGui::SameLine();
}

void StatsView::draw_windows(GuiApp& app) {
  if (!stats_open) return;
  closable_window("TI Stats", stats_open, ImVec2(600, 360), 1,
                  [&](bool& close) { draw_stats_body(app, *this, close); });
}

}  // namespace velka::ui
