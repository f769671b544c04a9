// The frame routine: one pass over GuiApp per frame, in a fixed order.
#include <chrono>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/frame_draw.h"
#include "velka-ti-ui/app/jobs.h"
#include "velka-ti-ui/app/main_view.h"
#include "velka-ti-ui/views/views_draw.h"

namespace velka::ui {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

void busy_notice(const char* id, const char* label) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The dim layer: above the panels, below the card and the windows, and
  // blind to input so the header stays usable.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin((std::string("##dim_") + id).c_str(), nullptr,
               kPanelFlags | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::GetWindowDrawList()->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                                            IM_COL32(0, 0, 0, 160));
  probe_item(std::string("dim:") + id);
  ImGui::End();
  ImGui::PopStyleVar();

  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(240 + 40, 120 + 32), ImVec2(10000, 10000));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(24, 24, 24, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
  ImGui::Begin((std::string("##busy_") + id).c_str(), nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  float width = std::max(240.0f, ImGui::GetContentRegionAvail().x);
  float x0 = ImGui::GetCursorPosX();
  ImGui::SetCursorPosX(x0 + (width - 28) * 0.5f);
  spinner(28);
  ImGui::Dummy(ImVec2(0, 8));
  float tw = ImGui::CalcTextSize(label).x;
  ImGui::SetCursorPosX(x0 + (width - tw) * 0.5f);
  text_plain(label);
  probe_item(std::string("busy:") + id);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

void draw_toast(GuiApp& app) {
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - app.toast_started).count();
  auto alpha = toast_alpha(elapsed);
  if (!alpha) {
    app.toast.reset();
    return;
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(20, 20, 20, *alpha));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("export_toast_center", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  strong_text(*app.toast);
  ImGui::PopStyleColor();
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

}  // namespace

void GuiApp::update() {
  GuiApp& app = *this;
  // 1. First frame.
  if (!app.initialized) {
    app.initialized = true;
    refresh_items(app);
    app.repaint_requested = true;
  }
  // 2. Theme.
  apply_theme(app.theme);
  // 3. Update result.
  take_update_result(app);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const Visuals& v = current_visuals();
  // 4. Header panel.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(v.panel_fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  float header_height = std::max(20.0f, ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, header_height));
  ImGui::Begin("##header_panel", nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar);
  draw_header_bar(app);
  ImGui::End();

  // 5. Central area.
  std::optional<std::int64_t> techniques_click;
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + header_height));
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, vp->Size.y - header_height));
  ImGui::Begin("##central_panel", nullptr, kPanelFlags | ImGuiWindowFlags_HorizontalScrollbar);
  draw_central_area(app, techniques_click);
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  // 6. Ingest (and enrichment) results.
  take_ingest_result(app);
  // 7-8. Busy notices.
  if (app.ingest_running) busy_notice("ingest", "Ingesting\u2026");
  if (app.enrich_busy) {
    busy_notice("enrich", "Enriching\u2026");
    app.repaint_requested = true;
  }
  // 9-10. Weekly report.
  take_weekly_result(app);
  if (app.weekly_open)
    closable_window("Weekly Report", app.weekly_open, ImVec2(820, 520),
                    [&](bool& close) { draw_weekly_window(app, close); });
  // 11-13. Statistics and techniques.
  take_stats_result(app);
  take_techniques_result(app);
  if (app.stats_open)
    closable_window("TI Stats", app.stats_open, ImVec2(600, 360), [&](bool& close) { draw_stats_window(app, close); });
  // 14-15. Summary result, About.
  take_summary_result(app);
  if (app.about_open) draw_about_window(app);
  // 16. Toast.
  if (app.toast) draw_toast(app);
  // 17-19. Item Summary, update dialogs.
  if (app.summary_open) {
    Rgba text = app.theme.text(), error = app.theme.error();
    closable_window("Item Summary", app.summary_open, ImVec2(700, 420),
                    [&](bool& close) { draw_item_summary_window(app, text, error, close); });
  }
  draw_update_dialogs(app);
  // 20. Techniques window.
  if (app.techniques_open)
    closable_window("MITRE Techniques", app.techniques_open, ImVec2(600, 360),
                    [&](bool& close) { draw_mitre_window(app, close); });
}

}  // namespace velka::ui
