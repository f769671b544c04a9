// The body of the "Weekly Report" window.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/jobs.h"
#include "velka-ti-ui/views/views_draw.h"

#include <imgui_stdlib.h>
#include "velka-ti-ui/views/weekly_report.h"

namespace velka::ui {

namespace {

// Clicks are kept in locals and acted on after the whole row is drawn, so no action runs between
// two buttons of the row.
void draw_weekly_buttons(GuiApp& app) {
  bool regenerate = ImGui::Button("Regenerate");
  probe_item("weekly:regenerate");
  ImGui::SameLine();
  bool copy = ImGui::Button("Copy");
  probe_item("weekly:copy");
  ImGui::SameLine();
  bool exported = ImGui::Button("Export .md");
  probe_item("weekly:export");
  if (regenerate) {
    // Emptied before the worker starts, so the old report and its error are not shown as if they
    // belonged to the new run.
    app.weekly_markdown.clear();
    app.weekly_error.reset();
    spawn_weekly_worker(app);
  }
  if (copy) ImGui::SetClipboardText(app.weekly_markdown.c_str());
  if (exported) export_weekly_report(app, timeutil::now());
}

}  // namespace

void draw_weekly_window(GuiApp& app, bool& close_requested) {
  draw_weekly_buttons(app);
  ImGui::Separator();
  if (app.weekly_running) {
    text_plain("Calculating weekly report\u2026");
    spinner(ImGui::GetTextLineHeight() * 1.5f);
    // Asks for a further frame while the worker runs, which keeps the spinner turning without user
    // input.
    app.repaint_requested = true;
  }
  if (app.weekly_error) {
    text_colored(Rgba{255, 0, 0, 255}, *app.weekly_error);
    probe_item("weekly:error");
  }
  // The negative height leaves one framed row and 8 pixels below the child for the separator and
  // the Close button.
  ImGui::BeginChild("##weekly_scroll", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() - 8));
  // Without a monospace font the current one stays. The same test guards PopFont, so push and pop
  // stay paired.
  if (fonts().mono) ImGui::PushFont(fonts().mono);
  // The toolkit edits a buffer; hand it a copy so the report stays as built.
  std::string shown = app.weekly_markdown;
  ImGui::InputTextMultiline("##weekly_markdown", &shown,
                            ImVec2(-1, ImGui::GetTextLineHeightWithSpacing() * 22), ImGuiInputTextFlags_ReadOnly);
  probe_item("weekly:text");
  if (fonts().mono) ImGui::PopFont();
  ImGui::EndChild();
  ImGui::Separator();
  if (ImGui::Button("Close")) close_requested = true;
  probe_item("weekly:close");
}

}  // namespace velka::ui
