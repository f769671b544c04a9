#include <cstdio>

#include "velka-ti-ui/app/draw_util.h"

namespace velka::ui {

namespace {
Visuals& installed() {
  static Visuals v = dark_visuals();
  return v;
}
}  // namespace

const Visuals& current_visuals() { return installed(); }

void apply_theme(const ThemeSpec& theme) {
  Visuals v = visuals_for(theme);
  installed() = v;
  ImGuiStyle& style = ImGui::GetStyle();
  ImVec4* c = style.Colors;
  ImGui::StyleColorsDark(&style);
  c[ImGuiCol_Text] = to_vec4(v.text_override.value_or(v.noninteractive.fg));
  c[ImGuiCol_TextDisabled] = to_vec4(v.noninteractive.fg);
  c[ImGuiCol_WindowBg] = to_vec4(v.window_fill);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = to_vec4(v.window_fill);
  c[ImGuiCol_MenuBarBg] = to_vec4(v.panel_fill);
  c[ImGuiCol_Border] = to_vec4(v.window_stroke);
  c[ImGuiCol_FrameBg] = to_vec4(v.inactive.bg_fill);
  c[ImGuiCol_FrameBgHovered] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = to_vec4(v.active.bg_fill);
  c[ImGuiCol_TitleBg] = to_vec4(v.panel_fill);
  c[ImGuiCol_TitleBgActive] = to_vec4(v.inactive.bg_fill);
  c[ImGuiCol_TitleBgCollapsed] = to_vec4(v.panel_fill);
  c[ImGuiCol_CheckMark] = to_vec4(v.inactive.fg);
  c[ImGuiCol_SliderGrab] = to_vec4(v.inactive.fg);
  c[ImGuiCol_SliderGrabActive] = to_vec4(v.active.fg);
  // Buttons use the weaker fill, which themes leave at the dark greys.
  c[ImGuiCol_Button] = to_vec4(v.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = to_vec4(v.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = to_vec4(v.active.weak_bg_fill);
  c[ImGuiCol_Header] = to_vec4(v.selection_bg);
  c[ImGuiCol_HeaderHovered] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = to_vec4(v.active.bg_fill);
  c[ImGuiCol_Separator] = to_vec4(v.noninteractive.stroke);
  c[ImGuiCol_TextSelectedBg] = to_vec4(Rgba{v.selection_bg.r, v.selection_bg.g, v.selection_bg.b, 110});
  c[ImGuiCol_TableHeaderBg] = to_vec4(v.panel_fill);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  // The faint stripe adds a little light to what is below.
  c[ImGuiCol_TableRowBgAlt] = ImVec4(1, 1, 1, 0.03f);
  c[ImGuiCol_TableBorderLight] = to_vec4(v.noninteractive.stroke);
  c[ImGuiCol_TableBorderStrong] = to_vec4(v.window_stroke);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 160 / 255.f);
  style.WindowRounding = v.window_rounding;
  style.PopupRounding = v.menu_rounding;
  style.FrameRounding = v.widget_rounding;
  style.GrabRounding = v.widget_rounding;
  style.WindowBorderSize = 1;
  style.FrameBorderSize = 0;
  style.ItemSpacing = ImVec2(6, 8);
}

void apply_base_style() {
  ImGuiStyle& style = ImGui::GetStyle();
  style.ItemSpacing = ImVec2(6, 8);
}

void install_fonts(ImGuiIO& io) {
  static const ImWchar latin_and_symbols[] = {
      0x0020, 0x00FF, 0x0100, 0x024F,  // Latin, Latin-1, Latin Extended
      0x0370, 0x03FF, 0x0400, 0x04FF,  // Greek, Cyrillic
      0x2000, 0x206F,                  // punctuation (the ellipsis)
      0x2190, 0x21FF,                  // arrows
      0x2600, 0x26FF,                  // symbols (gear)
      0x2700, 0x27BF,                  // dingbats (check mark)
      0xFFFD, 0xFFFD, 0};
  const char* sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const char* sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  const char* mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  const char* cjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  auto exists = [](const char* p) {
    if (FILE* f = std::fopen(p, "rb")) {
      std::fclose(f);
      return true;
    }
    return false;
  };
  Fonts& f = fonts();
  f = Fonts{};
  io.Fonts->Clear();
  const float size = 16.0f;
  auto add = [&](const char* path, float px, bool with_cjk) -> ImFont* {
    if (!exists(path)) return nullptr;
    ImFont* font = io.Fonts->AddFontFromFileTTF(path, px, nullptr, latin_and_symbols);
    if (font && with_cjk && exists(cjk)) {
      ImFontConfig cfg;
      cfg.MergeMode = true;
      cfg.FontNo = 0;
      cfg.OversampleH = 1;
      io.Fonts->AddFontFromFileTTF(cjk, px, &cfg, io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
    }
    return font;
  };
  f.body = add(sans, size, true);
  if (!f.body) {
    io.Fonts->AddFontDefault();
  } else {
    f.mono = add(mono, size, true);
    f.strong = add(sans_bold, size, true);
    f.heading = add(sans_bold, size * 1.25f, false);
  }
  io.Fonts->Build();
  apply_base_style();
}

}  // namespace velka::ui
