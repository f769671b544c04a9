#pragma once
// Small drawing helpers shared by the *_draw.cpp files.
#include <imgui.h>

#include <string>
#include <string_view>

#include "velka-ti-ui/app/probe.h"
#include "velka-ti-ui/app/themes.h"

namespace velka::ui {

struct Fonts {
  ImFont* body = nullptr;
  ImFont* mono = nullptr;
  ImFont* strong = nullptr;
  ImFont* heading = nullptr;
};
Fonts& fonts();

// Installs the style of `theme` for this frame (done first in every frame).
void apply_theme(const ThemeSpec& theme);
// The style installed by the last apply_theme.
const Visuals& current_visuals();

// Loads DejaVu Sans with the CJK fallback font merged in, the monospace,
// strong and heading faces, and sets the base spacing. Falls back to the
// toolkit's own font when the font files are missing.
void install_fonts(ImGuiIO& io);
void apply_base_style();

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
// A label cut to `max_width` with an ellipsis.
void text_truncated(std::string_view text, float max_width);
// An animated ring of `size` points.
void spinner(float size);
void strong_text(std::string_view text);
void mono_text(std::string_view text);

// Runs `body` in a window with the open-flag/close-request protocol: the
// title-bar button clears the copy, the body may ask to close.
template <class Body>
void closable_window(const char* title, bool& open, ImVec2 default_size, Body body) {
  bool copy = open;
  bool close_requested = false;
  ImGui::SetNextWindowSize(default_size, ImGuiCond_FirstUseEver);
  if (ImGui::Begin(title, &copy, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
    body(close_requested);
  ImGui::End();
  open = close_requested ? false : copy;
}

}  // namespace velka::ui
