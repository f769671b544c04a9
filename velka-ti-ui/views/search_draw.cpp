// The search row of the Items view and the row-limit choices of the status
// row.
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/views/search.h"
#include "velka-ti-ui/views/views_draw.h"

#include <imgui_stdlib.h>

namespace velka::ui {

void draw_search_bar(GuiApp& app) {
  ImGui::AlignTextToFramePadding();
  text_plain("Search:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(260);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (24 - ImGui::GetFontSize()) * 0.5f));
  ImGui::InputTextWithHint("##search_text", "keyword / IOC", &app.search_text);
  ImGui::PopStyleVar();
  bool entered = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                 ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  probe_item("search:text");
  ImGui::SameLine();
  bool clicked = ImGui::Button("Search");
  probe_item("search:button");
  if (clicked || entered) run_search(app);
}

void draw_row_limit_selector(GuiApp& app) {
  std::vector<std::uint64_t> choices = row_limit_choices(app.view_mode);
  if (choices.empty()) return;
  const std::uint64_t current = app.view_mode == kItemsView ? app.item_limit : app.ioc_limit;
  // Laid out from the right end of the row: the first choice added is the
  // rightmost, so the row reads "Show:" and the choices ascending.
  const ImGuiStyle& style = ImGui::GetStyle();
  float x = ImGui::GetWindowContentRegionMax().x;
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
  if (chosen) choose_row_limit(app, *chosen);
}

}  // namespace velka::ui
