// The "Weekly Report" window.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/weekly_report.h"
#include "velka-ti-ui/views/weekly_view.h"

namespace velka::ui {

namespace {

// Draws the buttons, the progress or error line and the report. Closing is only signalled through
// close_requested.
void draw_weekly_body(GuiApp& app, WeeklyView& view, bool& close_requested) {
  bool regenerate = ImGui::Button("Regenerate");
  probe_item("weekly:regenerate");
  ImGui::SameLine();
  bool copy = ImGui::Button("Copy");
  probe_item("weekly:copy");
  ImGui::SameLine();
  bool exported = ImGui::Button("Export .md");
  probe_item("weekly:export");
  // Handled before the state is read below, so the old text and error are already gone in the
  // frame of the click.
  if (regenerate) view.request(app);
  if (copy) ImGui::SetClipboardText(view.weekly_markdown.c_str());
  if (exported) view.export_report(app, timeutil::now());
  ImGui::Separator();
  if (view.running()) {
    text_plain("Calculating weekly report\u2026");
    spinner(ImGui::GetTextLineHeight() * 1.5f);
  }
  // Drawn above the text and not in its place: after a failed export both the error and the report
  // are shown.
  if (view.weekly_error) {
    text_colored(app.theme.error(), *view.weekly_error);
    probe_item("weekly:error");
  }
  // Display only, in the monospace font, each line wrapped at the box's
  // width as Copy and the file have it.
  read_only_text_box("##weekly_markdown", view.weekly_markdown, -footer_height(), fonts().mono);
  probe_item("weekly:text");
  ImGui::Separator();
  if (ImGui::Button("Close")) close_requested = true;
  probe_item("weekly:close");
}

}  // namespace

WeeklyView::WeeklyView() { runners.weekly = build_weekly_report; }

void WeeklyView::take_results(GuiApp& app) { take(app); }

void WeeklyView::draw_header_buttons(GuiApp& app) {
  // ImGui shows only the part before "###" and takes the button's ID from "###" onwards, so the
  // visible label can change without changing the ID.
  if (ImGui::Button("Weekly Report###\xF0\x9F\x93\x85 Weekly Report")) {
    weekly_open = true;
    // Each click asks for a fresh report, even when the window is already open.
    request(app);
  }
  probe_item("btn:weekly");
  ImGui::SameLine();
}

void WeeklyView::draw_windows(GuiApp& app) {
  // Closing only hides the window: the text stays in the view, and a running job still delivers
  // through take_results.
  if (!weekly_open) return;
  closable_window("Weekly Report", weekly_open, ImVec2(820, 520), 0,
                  [&](bool& close) { draw_weekly_body(app, *this, close); });
}

}  // namespace velka::ui
