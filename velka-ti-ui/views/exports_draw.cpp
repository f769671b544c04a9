// The "⇩ Export STIX" button and the "🧬 Export Rules" menu.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/exports.h"

namespace velka::ui {

namespace {

// A spinner after a button whose job runs.
void running_mark(bool running, const char* probe_name) {
  // An idle job adds no item at all, so the next button moves up to this one.
  if (!running) return;
  ImGui::SameLine(0, 2);
  spinner(ImGui::GetFrameHeight());
  probe_item(probe_name);
}

}  // namespace

ExportsView::ExportsView() {
  runners.stix = [](const std::filesystem::path& db, JobContext& job) { return run_stix_export(db, &job); };
  runners.rules = [](const std::filesystem::path& db, const RuleKind& kind) {
    return run_rule_export(db, kind, "exports", timeutil::now());
  };
}

// Both jobs are polled on each call. When both have finished, the STIX message is set first and
// the rule message after it. A job without a result reports its failure text instead.
void ExportsView::take_results(GuiApp& app) {
  for (Job<std::string>* job : {&stix_, &rules_}) {
    auto done = job->take();
    if (!done) continue;
    app.set_status(done->result ? *done->result : done->failure);
    app.repaint_requested = true;
  }
}

void ExportsView::draw_header_buttons(GuiApp& app) {
  if (ImGui::Button("\u21e9 Export STIX")) start_stix(app);
  probe_item("btn:stix");
  running_mark(stix_.running(), "stix:running");
  ImGui::SameLine();
  // ImGui takes the button's identity from "###" onward and shows only the text before it, so the
  // visible label can change without changing the id.
  if (ImGui::Button("Export Rules###\xF0\x9F\xA7\xAC Export Rules")) ImGui::OpenPopup("export_rules_menu");
  probe_item("btn:rules");
  // The popup is placed by the last item, so no other widget may come between the Export Rules
  // button and this call.
  if (begin_popup_below_last_item("export_rules_menu")) {
    if (probe_enabled()) {
      ImVec2 a = ImGui::GetWindowPos();
      probe_note("menu:rules", ProbeRect{a.x, a.y, a.x + ImGui::GetWindowWidth(), a.y + ImGui::GetWindowHeight()});
    }
    if (ImGui::Selectable("YARA")) start_rules(app, kYaraRules);
    probe_item("rules:yara");
    if (ImGui::Selectable("SIGMA")) start_rules(app, kSigmaRules);
    probe_item("rules:sigma");
    if (ImGui::Selectable("SNORT")) start_rules(app, kSnortRules);
    probe_item("rules:snort");
    ImGui::EndPopup();
  }
  running_mark(rules_.running(), "rules:running");
  // Keeps the cursor on this line, so whatever is drawn next continues the button row.
  ImGui::SameLine();
}

}  // namespace velka::ui
