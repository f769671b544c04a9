// The "Item Summary" window.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/summary.h"
#include "velka-ti-ui/views/summary_view.h"

namespace velka::ui {

namespace {

void draw_summary_body(GuiApp& app, SummaryView& view, bool& close_requested) {
  if (view.summary_item_id) {
    ImGui::AlignTextToFramePadding();
    text_plain("Item ID: " + std::to_string(*view.summary_item_id));
    ImGui::SameLine();
  }
  // Clears the window even while a job runs. spawn() then starts nothing, and the result of the
  // running job fills the window.
  if (ImGui::Button("Regenerate")) {
    view.summary_text.clear();
    view.summary_error.reset();
    view.spawn(app);
  }
  probe_item("summary:regenerate");
  ImGui::SameLine();
  if (ImGui::Button("Copy")) ImGui::SetClipboardText(view.summary_text.c_str());
  ImGui::Separator();
  if (view.running()) busy_line("Generating summary\u2026");
  if (view.summary_error) shown_text_block("summary:error", app.theme.error(), *view.summary_error);
  // The wider padding is meant for the text box alone; the push must be matched by the pop below,
  // or it would spread to later widgets.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 8));
  // The negative height leaves room at the bottom for the separator and the Close button.
  read_only_text_box("##summary_text", view.summary_text, -footer_height());
  probe_item("summary:text");
  ImGui::PopStyleVar();
  ImGui::Separator();
  if (ImGui::Button("Close")) close_requested = true;
  probe_item("summary:close");
}

}  // namespace

SummaryView::SummaryView() { runners.summary = summarize_item; }

void SummaryView::take_results(GuiApp& app) { take(app); }

std::vector<ArticleAction> SummaryView::article_actions() {
  // The action keeps a pointer to this view, so the view must outlive the returned list and its
  // copies.
  return {{"Summary", "View Summary", "summary", [this](GuiApp& app, std::int64_t id) { open_for(app, id); }}};
}

void SummaryView::draw_windows(GuiApp& app) {
  // Only drawing stops when the window is closed; take_results still collects a finished job.
  if (!summary_open) return;
  closable_window("Item Summary", summary_open, ImVec2(700, 420), 2,
                  [&](bool& close) { draw_summary_body(app, *this, close); });
}

}  // namespace velka::ui
