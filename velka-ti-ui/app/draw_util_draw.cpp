/*
 * Draws the small pieces the views are built from: texts, links, a spinner, text boxes and popup
 * placement. The text helpers end in text_plain, which notes the characters for the next font
 * build before it draws them. Colours, fonts and IDs pushed in a helper are popped in the same
 * helper, so the ImGui stacks stay balanced for the caller. Several helpers ask about the item
 * drawn last, so no other item may come between that item and the question.
 */
#include <algorithm>
#include <cmath>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/glyphs.h"

namespace velka::ui {

// One shared set for the whole program. Its pointers are null until fonts are built, so the
// helpers below test them before pushing and fall back to the current font.
Fonts& fonts() {
  static Fonts f;
  return f;
}

void text_plain(std::string_view text) {
  // Whatever is drawn gets its characters into the next fonts.
  glyph_needs().add(text);
  // The end is passed along because a string_view need not end in a zero byte, and the unformatted
  // call leaves percent signs as they are.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void text_colored(Rgba color, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(color));
  text_plain(text);
  ImGui::PopStyleColor();
}

bool link(std::string_view text) {
  ImVec4 color = to_vec4(current_visuals().link);
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  text_plain(text);
  ImGui::PopStyleColor();
  // IsMouseClicked knows nothing of items, so the hover test has to come first. The link answers
  // on the press of the button, not on its release.
  if (!ImGui::IsItemHovered()) return false;
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(color));
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

void text_truncated(std::string_view text, float max_width) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (ImGui::CalcTextSize(begin, end).x <= max_width) {
    text_plain(text);
    return;
  }
  const char* ellipsis = "\u2026";
  // With max_width 100 and an ellipsis 12 wide, 88 is left for the text. Where even the ellipsis
  // is too wide the room is 0 rather than negative, and only the ellipsis is drawn.
  float room = std::max(0.0f, max_width - ImGui::CalcTextSize(ellipsis).x);
  // The font stops at the first character that does not fit (one pass).
  const char* fits = begin;
  ImFont* font = ImGui::GetFont();
  font->CalcTextSizeA(ImGui::GetFontSize(), room, 0.0f, begin, end, &fits);
  std::string cut(begin, fits);
  cut += ellipsis;
  text_plain(cut);
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    text_plain(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

void spinner(float size) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  // The margin of 2 keeps the 2.5 thick stroke inside the reserved square: a size of 16 gives a
  // radius of 6, and the stroke reaches 1.25 beyond it.
  float r = size * 0.5f - 2.0f;
  ImVec2 c(pos.x + size * 0.5f, pos.y + size * 0.5f);
  float t = static_cast<float>(ImGui::GetTime());
  // The angle comes from the clock, not from a frame count, so the speed of about one turn a
  // second does not depend on the frame rate.
  float start = t * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathClear();
  for (int i = 0; i <= 24; ++i) {
    // 24 segments cover 4.5 radians, about 258 degrees, and the gap that is left makes the turning
    // visible.
    float a = start + static_cast<float>(i) / 24.0f * 4.5f;
    dl->PathLineTo(ImVec2(c.x + std::cos(a) * r, c.y + std::sin(a) * r));
  }
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
}

void strong_text(std::string_view text) {
  if (fonts().strong) ImGui::PushFont(fonts().strong);
  text_plain(text);
  if (fonts().strong) ImGui::PopFont();
}

void mono_text(std::string_view text) {
  if (fonts().mono) ImGui::PushFont(fonts().mono);
  text_plain(text);
  if (fonts().mono) ImGui::PopFont();
}

void heading_text(std::string_view text) {
  if (fonts().heading) ImGui::PushFont(fonts().heading);
  text_plain(text);
  if (fonts().heading) ImGui::PopFont();
}

void shown_text_block(const char* id, Rgba color, const ShownText& text) {
  ImGui::PushID(id);
  const bool several_lines = text.shown.find('\n') != std::string::npos;
  if (!several_lines) {
    ImGui::PushTextWrapPos(0.0f);
    text_colored(color, text.shown);
    ImGui::PopTextWrapPos();
  } else {
    // At most eight lines high, so the table below stays in view; a new
    // text starts scrolled to its end, where a failure says why.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Counts line breaks, not wrapped lines: "a\nb" counts as 2, and a text of 20 lines gets the
    // height of 8 and scrolls.
    const float lines = static_cast<float>(std::count(text.shown.begin(), text.shown.end(), '\n') + 1);
    // The length is part of the ID, so a text of another length gets a child window of its own,
    // which counts as appearing and is scrolled to its end below.
    ImGui::PushID(static_cast<int>(text.full.size()));
    ImGui::BeginChild("##shown", ImVec2(-1, std::min(lines, 8.0f) * line + 4), false);
    ImGui::PushTextWrapPos(0.0f);
    text_colored(color, text.shown);
    ImGui::PopTextWrapPos();
    // Has to follow the text, since it scrolls to the current cursor position. Doing it only on
    // appearing leaves the user free to scroll up afterwards.
    if (ImGui::IsWindowAppearing()) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::PopID();
  }
  if (text.cut()) {
    if (ImGui::SmallButton("Copy")) ImGui::SetClipboardText(text.full.c_str());
    probe_item(std::string(id) + ":copy");
  }
  ImGui::PopID();
}

void read_only_text_box(const char* id, std::string_view text, float height, ImFont* font) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
  ImGui::BeginChild(id, ImVec2(-1, height), true);
  if (font) ImGui::PushFont(font);
  ImGui::PushTextWrapPos(0.0f);
  text_plain(text);
  ImGui::PopTextWrapPos();
  // Noted inside the child and right after the text, so the rectangle is that of the wrapped text
  // and not of the box around it.
  if (probe_enabled()) probe_item(std::string(id) + ":lines");
  if (font) ImGui::PopFont();
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

bool check_box(const char* label, bool* value, Rgba outline) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(outline));
  bool changed = ImGui::Checkbox(label, value);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return changed;
}

bool begin_popup_below_last_item(const char* id) {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // In a window 1460 wide the middle is 730. A button from 700 to 800 has its centre at 750, so
  // the popup's top right corner is put at x = 800 and it grows to the left, away from the
  // window's edge.
  const bool right_half = (min.x + max.x) * 0.5f > vp->Pos.x + vp->Size.x * 0.5f;
  ImGui::SetNextWindowPos(right_half ? ImVec2(max.x, max.y + 2) : ImVec2(min.x, max.y + 2), ImGuiCond_Always,
                          right_half ? ImVec2(1, 0) : ImVec2(0, 0));
  // As with BeginPopup itself, the caller calls EndPopup only when this returns true.
  return ImGui::BeginPopup(id);
}

float footer_height() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::GetFrameHeight() + style.ItemSpacing.y * 2 + style.WindowPadding.y * 0.5f + 1;
}

void busy_line(std::string_view label) {
  text_plain(label);
  ImGui::SameLine();
  spinner(ImGui::GetTextLineHeight());
}

ImVec2 window_slot(int slot) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Slot 0 opens 40 right and 60 down from the viewport's corner, slot 2 at 180 and 108.
  const float n = static_cast<float>(slot);
  return ImVec2(vp->Pos.x + 40.0f + 70.0f * n, vp->Pos.y + 60.0f + 24.0f * n);
}

}  // namespace velka::ui
