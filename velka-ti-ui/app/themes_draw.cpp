/*
 * Puts a theme into the ImGui style and builds the font atlas. apply_theme turns a ThemeSpec into
 * Visuals, keeps them for current_visuals and copies them into the global style. install_fonts
 * loads the faces, looks for label symbols they lack and, if there are any, builds the atlas a
 * second time with room for painted icons. The ImGui context must exist before either is called,
 * and the atlas may be changed only between frames, since ImGui locks it while a frame is open.
 */
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/icons.h"

namespace velka::ui {

namespace {
// Starts as the dark style, so current_visuals has a usable answer before the first apply_theme.
// The object stays in place and is overwritten, so a reference held by a caller shows the new
// theme.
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
  // Must come before the assignments below, which it would otherwise overwrite. Colours not listed
  // here keep ImGui's dark values.
  ImGui::StyleColorsDark(&style);
  // Legacy Dark has no override and gets grey 180 here; the other themes get their own text
  // colour.
  c[ImGuiCol_Text] = to_vec4(v.text_override.value_or(v.noninteractive.fg));
  c[ImGuiCol_TextDisabled] = to_vec4(v.noninteractive.fg);
  c[ImGuiCol_WindowBg] = to_vec4(v.window_fill);
  // Child areas show the window behind them. A child that needs a background pushes its own, as
  // read_only_text_box does.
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
  // Selected text has its own alpha of 110 in place of the one in selection_bg.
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

namespace {

// Tests that the file can be opened for reading, so an unreadable font counts as missing and is
// never passed to ImGui, which treats a failed load as a programming error.
bool file_exists(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

// The glyph ranges of the last build; the atlas reads them while it builds.
std::vector<ImWchar>& built_ranges() {
  static std::vector<ImWchar> ranges;
  return ranges;
}

// The rectangle is kept by its index because its place in the texture is known only after the
// atlas is built.
struct PaintedGlyph {
  int rect;
  Icon icon;
};

// Adds the fonts to the atlas; with `painted`, our own pictures for the
// label symbols that the font files lacked in the last build.
using Missing = std::array<std::vector<char32_t>, 4>;  // per face: body, mono, strong, heading

// The face numbers 0 to 3 passed below index `missing` and must keep its order. `painted` may be
// null only when `missing` is empty, as in the first pass.
void add_fonts(ImGuiIO& io, const FontFiles& files, const Missing& missing, std::vector<PaintedGlyph>* painted) {
  // ImGui keeps this pointer and reads pairs up to a zero, so the vector must not change before
  // Build.
  const ImWchar* ranges = built_ranges().data();
  const bool cjk = file_exists(files.cjk);
  const float size = 16.0f;
  auto merge_rest = [&](ImFont* font, float px, int face) {
    if (cjk) {
      ImFontConfig cfg;
      // Merging adds to the font loaded last, so this must directly follow that font's own load.
      // Glyphs the font already has are kept.
      cfg.MergeMode = true;
      cfg.FontNo = 0;
      cfg.OversampleH = 1;
      io.Fonts->AddFontFromFileTTF(files.cjk.c_str(), px, &cfg, ranges);
    }
    for (char32_t cp : missing[static_cast<std::size_t>(face)]) {
      const SymbolIcon* symbol = nullptr;
      for (const SymbolIcon& s : label_symbols())
        if (s.code_point == cp) symbol = &s;
      if (!symbol) continue;
      // At 16 pixels this gives a box 12 wide and 16 high, with an advance of 13.
      const int w = static_cast<int>(px * 0.8f), h = static_cast<int>(px);
      int rect = io.Fonts->AddCustomRectFontGlyph(font, static_cast<ImWchar>(cp), w, h, static_cast<float>(w + 1));
      painted->push_back({rect, symbol->icon});
    }
    return font;
  };
  auto add = [&](const std::string& path, float px, int face) -> ImFont* {
    if (!file_exists(path)) return nullptr;
    ImFont* font = io.Fonts->AddFontFromFileTTF(path.c_str(), px, nullptr, ranges);
    return font ? merge_rest(font, px, face) : nullptr;
  };
  Fonts& f = fonts();
  // The old pointers died when the atlas was cleared. Faces that fail to load stay null, so users
  // of fonts() must test them.
  f = Fonts{};
  // The body face decides: without it, the other files are not tried.
  f.body = add(files.sans, size, 0);
  if (f.body) {
    f.mono = add(files.mono, size, 1);
    f.strong = add(files.sans_bold, size, 2);
    f.heading = add(files.sans_bold, size * 1.25f, 3);
    return;
  }
  // No font files: the toolkit's own font, which has ASCII only.
  ImFontConfig cfg;
  cfg.SizePixels = 13.0f;
  f.body = merge_rest(io.Fonts->AddFontDefault(&cfg), 13.0f, 0);
}

// The label symbols each face lacks; nothing when none lacks any.
std::optional<Missing> missing_label_symbols() {
  Missing missing;
  bool any = false;
  const ImFont* faces[] = {fonts().body, fonts().mono, fonts().strong, fonts().heading};
  for (std::size_t i = 0; i < 4; ++i)
    for (const SymbolIcon& s : label_symbols())
      if (faces[i] && !faces[i]->FindGlyphNoFallback(static_cast<ImWchar>(s.code_point))) {
        missing[i].push_back(s.code_point);
        any = true;
      }
  if (!any) return std::nullopt;
  return missing;
}

}  // namespace

bool fonts_out_of_date() { return glyph_needs().changed(); }

void install_fonts(ImGuiIO& io, const FontFiles& files) {
  std::vector<std::uint16_t> wanted = glyph_needs().ranges();
  built_ranges().assign(wanted.begin(), wanted.end());
  glyph_needs().built();
  io.Fonts->Clear();
  add_fonts(io, files, Missing{}, nullptr);
  io.Fonts->Build();
  if (const std::optional<Missing> missing = missing_label_symbols()) {
    std::vector<PaintedGlyph> painted;
    // Clearing also destroys the fonts of the first pass, so every face is added again, now with
    // the reserved boxes.
    io.Fonts->Clear();
    add_fonts(io, files, *missing, &painted);
    io.Fonts->Build();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    for (const PaintedGlyph& g : painted) {
      const ImFontAtlasCustomRect* r = io.Fonts->GetCustomRectByIndex(g.rect);
      // The texture has one byte per pixel, so with a width of 512 a box at X 10, Y 3 starts at
      // byte 3 * 512 + 10 = 1546. Painting must follow Build, which places the boxes, and precede
      // the upload of the texture.
      paint_icon(g.icon, pixels + r->Y * width + r->X, r->Width, r->Height, width);
    }
  }
  apply_base_style();
}

}  // namespace velka::ui
