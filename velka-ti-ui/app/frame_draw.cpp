// The frame routine: results to their views first, then one pass of
// drawing in a fixed order.
#include <chrono>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

void draw_header_bar(GuiApp& app);
void draw_about_window(GuiApp& app);

namespace {

// Leaving the panels at the back on focus matters most here: a click into the central panel would
// otherwise lift it over the open windows.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

// The dim layer over the panel being drawn: it is the panel's last drawing,
// so it darkens the panel and nothing above it (the busy card, the
// windows), and it takes no input, so the header stays usable.
void dim_current_panel() {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 a = ImGui::GetWindowPos();
  ImVec2 b(a.x + ImGui::GetWindowWidth(), a.y + ImGui::GetWindowHeight());
  // Passing false replaces the current clip rectangle instead of narrowing it, so the window's
  // padding is darkened too.
  dl->PushClipRect(a, b, false);
  dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 160));
  dl->PopClipRect();
  if (probe_enabled()) probe_note("dim", ProbeRect{a.x, a.y, b.x, b.y});
}

void draw_central_area(GuiApp& app) {
  View* tab = app.shown_tab();
  if (!tab) return;
  tab->draw_status_row(app);
  ImGui::Separator();
  tab->draw_body(app);
}

void draw_toast(GuiApp& app) {
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - app.toast_started).count();
  auto alpha = toast_alpha(elapsed);
  // No alpha means the toast's time is over. Dropping the text here ends the drawing, as update
  // calls this only while a toast is set.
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
  probe_item("toast");
  ImGui::PopStyleColor();
  ImGui::End();
  // The three style variables and the one colour pushed before Begin are popped only after End,
  // and the counts must follow any change above.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

}  // namespace

void GuiApp::update() {
  GuiApp& app = *this;
  // Runs once, before any result is taken or anything is drawn, and asks for another frame so that
  // what the views set up here gets shown.
  if (!app.initialized) {
    app.initialized = true;
    for (const auto& v : app.views()) v->first_frame(app);
    app.repaint_requested = true;
  }
  // Comes before current_visuals is read below, so a theme chosen in the last frame colours the
  // whole of this one.
  apply_theme(app.theme);
  // Results are taken before drawing, so a job that has finished shows its outcome in this same
  // frame.
  for (const auto& v : app.views()) v->take_results(app);
  // Asked after each panel's content, so a job started there dims it at once.
  auto dim = [&] {
    for (const auto& v : app.views())
      if (v->dims_panels()) return true;
    return false;
  };

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const Visuals& visuals = current_visuals();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(visuals.panel_fill));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  // The central panel starts where this height ends. With a frame height of 21 and a padding of 8
  // it is 37, which leaves 633 of a viewport 670 high.
  float header_height = std::max(20.0f, ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, header_height));
  ImGui::Begin("##header_panel", nullptr, kPanelFlags | ImGuiWindowFlags_NoScrollbar);
  draw_header_bar(app);
  // Must stay the last drawing before End; anything drawn into the panel later would lie undimmed
  // on top.
  if (dim()) dim_current_panel();
  ImGui::End();

  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + header_height));
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, vp->Size.y - header_height));
  ImGui::Begin("##central_panel", nullptr, kPanelFlags | ImGuiWindowFlags_HorizontalScrollbar);
  draw_central_area(app);
  if (dim()) dim_current_panel();
  ImGui::End();
  // Popped before the floating windows are drawn, so these get the theme's own background,
  // rounding and border instead of the panels' flat look.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  // The views draw their windows after both panels are closed, followed by the about window and
  // the toast. A toast set by a view in this frame is therefore drawn at once.
  for (const auto& v : app.views()) v->draw_windows(app);
  if (app.about_open) draw_about_window(app);
  if (app.toast) draw_toast(app);
}

}  // namespace velka::ui
