#include <cmath>

#include "velka-ti-ui/app/draw_util.h"

namespace velka::ui {

Fonts& fonts() {
  static Fonts f;
  return f;
}

void text_plain(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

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
  if (!ImGui::IsItemHovered()) return false;
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(color));
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

void text_truncated(std::string_view text, float max_width) {
  if (ImGui::CalcTextSize(text.data(), text.data() + text.size()).x <= max_width) {
    text_plain(text);
    return;
  }
  const char* ellipsis = "\u2026";
  float room = max_width - ImGui::CalcTextSize(ellipsis).x;
  std::size_t len = 0;
  // Grow by whole UTF-8 characters while the prefix fits.
  while (len < text.size()) {
    std::size_t next = len + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (ImGui::CalcTextSize(text.data(), text.data() + next).x > room) break;
    len = next;
  }
  std::string cut(text.substr(0, len));
  cut += ellipsis;
  text_plain(cut);
}

void spinner(float size) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  float r = size * 0.5f - 2.0f;
  ImVec2 c(pos.x + size * 0.5f, pos.y + size * 0.5f);
  float t = static_cast<float>(ImGui::GetTime());
  float start = t * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathClear();
  for (int i = 0; i <= 24; ++i) {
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

}  // namespace velka::ui
