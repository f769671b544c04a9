// The header bar, the application menu and the About window.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

namespace {

// Draws a line one frame high at the cursor, with 6 pixels on either side. It leaves the cursor on
// the same line, so the next widget follows directly.
void vertical_separator() {
  ImGui::SameLine(0, 6);
  ImVec2 p = ImGui::GetCursorScreenPos();
  float h = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x, p.y + h), ImGui::GetColorU32(ImGuiCol_Separator));
  // Lines in the draw list take no room in the layout. This item reserves the space and gives the
  // SameLine below something to follow.
  ImGui::Dummy(ImVec2(1, h));
  ImGui::SameLine(0, 6);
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
  for (const auto& v : app.views()) v->draw_app_menu(app);
  ImGui::Separator();
  // EndMenu may be called only when BeginMenu returned true, that is, while the submenu is open.
  if (ImGui::BeginMenu("Themes")) {
    draw_themes_menu(app);
    ImGui::EndMenu();
  }
  probe_item("menu:themes");
}

void draw_header_tools(GuiApp& app) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float about_w = ImGui::CalcTextSize("?").x + style.FramePadding.x * 2;
  float gear_w = ImGui::CalcTextSize("\u2699").x + style.FramePadding.x * 2;
  float right = ImGui::GetWindowContentRegionMax().x;
  // Right-aligns the two buttons: with right 800, about_w 20, a gap of 8 and gear_w 24, the gear
  // starts at 748.
  float x = right - about_w - style.ItemSpacing.x - gear_w;
  // Moves only to the right. In a narrow window the buttons follow the earlier ones instead of
  // being drawn over them.
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
  if (ImGui::Button("\u2699")) ImGui::OpenPopup("app_menu");
  probe_item("btn:gear");
  if (begin_popup_below_last_item("app_menu")) {
    draw_app_menu(app);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("?")) app.about_open = true;
  probe_item("btn:about");
  // Asks about the last item, so it has to stay behind the "?" button with no other widget
  // between.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("About");
}

}  // namespace

void draw_header_bar(GuiApp& app) {
  // Without a heading font the title uses the current one. The same test guards PopFont, as each
  // push needs its pop.
  if (fonts().heading) ImGui::PushFont(fonts().heading);
  ImGui::AlignTextToFramePadding();
  text_plain("Velka Cyber Threat Intelligence (UTC)");
  probe_item("title");
  if (fonts().heading) ImGui::PopFont();
  vertical_separator();

  const auto& tabs = app.tabs();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const char* label = tabs[i]->tab();
    ImVec2 size = ImGui::CalcTextSize(label);
    ImGui::AlignTextToFramePadding();
    // A tab's index is its view_mode, so the order of app.tabs() decides which view a number
    // means. The explicit size keeps the Selectable from taking the rest of the row.
    if (ImGui::Selectable(label, app.view_mode == static_cast<int>(i), 0, size)) app.view_mode = static_cast<int>(i);
    probe_item(std::string("view:") + label);
    ImGui::SameLine();
  }
  vertical_separator();

  if (ImGui::Button("\u21bb Refresh")) {
    View* shown = app.shown_tab();
    // Each view hears of the refresh; the flag tells it whether it is the one on screen.
    for (const auto& v : app.views()) v->refresh(app, v.get() == shown);
  }
  probe_item("btn:refresh");
  ImGui::SameLine();
  for (const auto& v : app.views()) v->draw_header_buttons(app);
  draw_header_tools(app);
}

// Draws whenever it is called and only clears about_open; testing that flag is up to the caller.
void draw_about_window(GuiApp& app) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot (1, 0) puts the window's top right corner at this point: in a viewport at x 0 that
  // is 1280 wide, the right edge lies at 1268. ImGuiCond_Always makes it follow a resize.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - 12, vp->Pos.y + 44), ImGuiCond_Always, ImVec2(1, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(22, 22, 26, 255));
  // End() is due whatever Begin returns, so the result is not tested.
  ImGui::Begin("About", nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  text_plain("Version: " + app.about.version);
  ImGui::Dummy(ImVec2(0, 18));
  if (ImGui::Button("Close")) app.about_open = false;
  probe_item("about:close");
  ImGui::End();
  ImGui::PopStyleColor();
}

}  // namespace velka::ui
