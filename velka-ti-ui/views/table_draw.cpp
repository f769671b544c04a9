/*
 * Small ImGui pieces for drawing tables, their filter and their status row. They keep no state:
 * the caller passes in the current values and acts on the returned choice. The status row draws
 * counts, then an optional spinner, then the limits, all on one line.
 */
#include "velka-ti-ui/views/table_draw.h"

#include <string>

#include <imgui_stdlib.h>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/glyphs.h"

namespace velka::ui {

void table_header_row() {
  // The bold font may be absent; push and pop test the same condition so that the font stack stays
  // balanced.
  if (fonts().strong) ImGui::PushFont(fonts().strong);
  ImGui::TableHeadersRow();
  if (fonts().strong) ImGui::PopFont();
}

void draw_filter_row(std::string& text) {
  ImGui::AlignTextToFramePadding();
  text_plain("Filter");
  ImGui::SameLine();
  // The string's address serves as ID, so filter rows for different strings do not clash. The
  // string must stay in place between frames.
  ImGui::PushID(&text);
  ImGui::SetNextItemWidth(200);
  if (ImGui::InputText("##filter", &text)) glyph_needs().add(text);
  probe_item("filter");
  ImGui::PopID();
}

void table_text_cell() {
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
}

std::optional<std::uint64_t> draw_row_limit_choices(std::initializer_list<std::uint64_t> choices,
                                                    std::uint64_t current) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float x = ImGui::GetWindowContentRegionMax().x;
  // Moves x leftwards past each label. With the right end at 500, spacing 8 and widths 30 and 40,
  // the labels start at 470 and 422.
  auto place = [&](const std::string& label) {
    float w = ImGui::CalcTextSize(label.c_str()).x;
    x -= w;
    ImGui::SameLine(x);
    x -= style.ItemSpacing.x;
    return w;
  };
  std::optional<std::uint64_t> chosen;
  for (std::uint64_t n : choices) {
    std::string label = std::to_string(n);
    float w = place(label);
    if (ImGui::Selectable((label + "##limit").c_str(), n == current, 0, ImVec2(w, 0))) chosen = n;
    probe_item("limit:" + label);
  }
  place("Show:");
  text_plain("Show:");
  return chosen;
}

std::optional<std::uint64_t> draw_counts_and_limits(std::string_view counts, bool loading,
                                                    std::initializer_list<std::uint64_t> choices, std::uint64_t current) {
  text_plain(counts);
  probe_item("status_line");
  if (loading) {
    ImGui::SameLine();
    spinner(ImGui::GetTextLineHeight());
    probe_item("status:loading");
  }
  ImGui::SameLine();
  std::optional<std::uint64_t> chosen = draw_row_limit_choices(choices, current);
  ImGui::NewLine();
  return chosen;
}

void empty_state(std::string_view title, std::string_view hint) {
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::Indent(12);
  strong_text(title);
  ImGui::PushTextWrapPos(0.0f);
  text_colored(current_visuals().noninteractive.fg, hint);
  ImGui::PopTextWrapPos();
  ImGui::Unindent(12);
}

}  // namespace velka::ui
