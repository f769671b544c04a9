#pragma once
// Small drawing helpers of the shell and the views (*_draw.cpp files).
#include <imgui.h>

#include <string>
#include <string_view>

#include "velka-ti-ui/app/probe.h"
#include "velka-ti-ui/app/shown_text.h"
#include "velka-ti-ui/app/themes.h"

namespace velka::ui {

struct Fonts {
  ImFont* body = nullptr;
  ImFont* mono = nullptr;
  ImFont* strong = nullptr;
  ImFont* heading = nullptr;
};
Fonts& fonts();

// Where the font files are; the defaults are the system's.
struct FontFiles {
  std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  std::string cjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
};

// Builds the fonts: DejaVu Sans, its monospace, bold and heading faces,
// each with the CJK font merged in for every character the shown texts
// need (glyph_needs()), and our own pictures for the label symbols that no
// font file has. Falls back to the toolkit's own font when the files are
// missing. Sets the base spacing.
void install_fonts(ImGuiIO& io, const FontFiles& files = {});
// True when texts that arrived need characters the fonts lack; then
// install_fonts again and upload the atlas before the next frame.
bool fonts_out_of_date();
void apply_base_style();

// Installs the style of `theme` for this frame (done first in every frame).
void apply_theme(const ThemeSpec& theme);
// The style installed by the last apply_theme.
const Visuals& current_visuals();

inline ImVec4 to_vec4(Rgba c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }
inline ImU32 to_u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Records the last item's rectangle under `name` when probing is on.
inline void probe_item(const char* name) {
  if (!probe_enabled()) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  probe_note(name, ProbeRect{a.x, a.y, b.x, b.y});
}
inline void probe_item(const std::string& name) { probe_item(name.c_str()); }

void text_colored(Rgba color, std::string_view text);
void text_plain(std::string_view text);
// A label in the link colour; underlined with a hand cursor under the
// pointer. True when clicked.
bool link(std::string_view text);
// A label cut to `max_width` with an ellipsis; the whole text shows on hover
// when it was cut.
void text_truncated(std::string_view text, float max_width);
// An animated ring of `size` points.
void spinner(float size);
void strong_text(std::string_view text);
void mono_text(std::string_view text);
void heading_text(std::string_view text);

// A long text in `color`, wrapped, its end only when it is long (see
// ShownText), with a "Copy" button for the whole of it then.
void shown_text_block(const char* id, Rgba color, const ShownText& text);

// A framed, scrolling, read-only box whose text wraps at its width;
// `height` as ImGui takes it (negative leaves that much room below).
void read_only_text_box(const char* id, std::string_view text, float height, ImFont* font = nullptr);

// A check box whose box shows against any theme: outlined in `outline`.
bool check_box(const char* label, bool* value, Rgba outline);

// BeginPopup for a popup that opens below the item drawn last (its button),
// reaching right from the button's left edge, or left from its right edge
// in the right half of the window.
bool begin_popup_below_last_item(const char* id);

// Height to leave below a window's content for its separator and buttons.
float footer_height();

// A busy label followed by a spinner.
void busy_line(std::string_view label);

// Where window number `slot` first opens: a cascade down from the top left,
// so no two windows open on one spot.
ImVec2 window_slot(int slot);

// Runs `body` in a window with the open-flag/close-request protocol: the
// title-bar button clears the copy, the body may ask to close.
template <class Body>
void closable_window(const char* title, bool& open, ImVec2 default_size, int slot, Body body) {
  bool copy = open;
  bool close_requested = false;
  ImGui::SetNextWindowSize(default_size, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(window_slot(slot), ImGuiCond_FirstUseEver);
  if (ImGui::Begin(title, &copy, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
    body(close_requested);
  ImGui::End();
  open = close_requested ? false : copy;
}

}  // namespace velka::ui
