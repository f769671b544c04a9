// The header bar and its two menus.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/frame_draw.h"
#include "velka-ti-ui/app/header.h"
#include "velka-ti-ui/app/jobs.h"
#include "velka-ti-ui/views/analysis.h"

namespace velka::ui {

namespace {

void vertical_separator() {
  ImGui::SameLine(0, 6);
  ImVec2 p = ImGui::GetCursorScreenPos();
  float h = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x, p.y + h), ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(1, h));
  ImGui::SameLine(0, 6);
}

bool header_button(const char* label, const char* probe_name) {
  bool clicked = ImGui::Button(label);
  probe_item(probe_name);
  ImGui::SameLine();
  return clicked;
}

void draw_themes_menu(GuiApp& app) {
  for (const ThemeSpec& t : all_themes()) {
    if (ImGui::MenuItem(t.name.c_str(), nullptr, app.theme.name == t.name)) {
      app.theme = t;
      try {
        save_setting(app.conn, "theme", t.name);
      } catch (const Error&) {
        // The choice holds for this run; the next start shows the stored one.
      }
    }
    probe_item("theme:" + t.name);
  }
}

void draw_app_menu(GuiApp& app) {
  if (ImGui::Selectable("Check for updates")) spawn_update_check(app);
  probe_item("menu:updates");
  ImGui::Separator();
  if (ImGui::BeginMenu("Themes")) {
    draw_themes_menu(app);
    ImGui::EndMenu();
  }
  probe_item("menu:themes");
}

void draw_export_rules_menu(GuiApp& app) {
  if (ImGui::Selectable("YARA")) run_yara_export(app);
  if (ImGui::Selectable("SIGMA")) run_sigma_export(app);
  if (ImGui::Selectable("SNORT")) run_snort_export(app);
}

void draw_header_tools(GuiApp& app) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float about_w = ImGui::CalcTextSize("?").x + style.FramePadding.x * 2;
  float gear_w = ImGui::CalcTextSize("\u2699").x + style.FramePadding.x * 2;
  float right = ImGui::GetWindowContentRegionMax().x;
  float x = right - about_w - style.ItemSpacing.x - gear_w;
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
  if (ImGui::Button("\u2699")) ImGui::OpenPopup("app_menu");
  probe_item("btn:gear");
  if (ImGui::BeginPopup("app_menu")) {
    draw_app_menu(app);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("?")) app.about_open = true;
  probe_item("btn:about");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("About");
}

}  // namespace

void draw_header_bar(GuiApp& app) {
  if (fonts().heading) ImGui::PushFont(fonts().heading);
  ImGui::AlignTextToFramePadding();
  text_plain("Velka Cyber Threat Intelligence (UTC)");
  probe_item("title");
  if (fonts().heading) ImGui::PopFont();
  vertical_separator();

  static const char* const kViews[] = {"Items", "IOCs", "Actors"};
  for (int i = 0; i < 3; ++i) {
    ImVec2 size = ImGui::CalcTextSize(kViews[i]);
    ImGui::AlignTextToFramePadding();
    if (ImGui::Selectable(kViews[i], app.view_mode == i, 0, size)) app.view_mode = i;
    probe_item(std::string("view:") + kViews[i]);
    ImGui::SameLine();
  }
  vertical_separator();

  if (header_button("\u21bb Refresh", "btn:refresh")) refresh_current_view(app);
  if (header_button("\u2193 Ingest (yesterday)", "btn:ingest")) {
    if (!app.ingest_running) start_ingest(app);
    app.repaint_requested = true;
  }
  if (header_button("Enrich IOCs", "btn:enrich")) start_enrich(app);
  if (header_button("\u21e9 Export STIX", "btn:stix")) run_stix_export(app);
  if (ImGui::Button("Export Rules###\xF0\x9F\xA7\xAC Export Rules")) ImGui::OpenPopup("export_rules_menu");
  probe_item("btn:rules");
  if (ImGui::BeginPopup("export_rules_menu")) {
    draw_export_rules_menu(app);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (header_button("Show Stats###\xF0\x9F\x93\x8A Show Stats", "btn:stats")) {
    app.stats_open = true;
    app.stats_text.clear();
    app.stats_error.reset();
    spawn_stats_worker(app);
  }
  if (header_button("Weekly Report###\xF0\x9F\x93\x85 Weekly Report", "btn:weekly")) {
    app.weekly_open = true;
    app.weekly_markdown.clear();
    app.weekly_error.reset();
    spawn_weekly_worker(app);
  }
  draw_header_tools(app);
}

}  // namespace velka::ui
