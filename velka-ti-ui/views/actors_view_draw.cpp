// The Actors view: the filterable actor cards on the left, the selected
// actor's profile on the right.
#include <algorithm>
#include <cstdio>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/table_draw.h"

namespace velka::ui {

namespace {

constexpr float kSmallScale = 0.85f;

Rgba weak_color() { return current_visuals().noninteractive.fg; }

void heading(std::string_view text) { heading_text(text); }

// Moves to the next line when `width` more would not fit on this one.
void wrap_to_fit(bool first, float width) {
  // The first piece of a row starts where the cursor already is. A later one is first put on the
  // same line, so that the cursor includes the item spacing, and only then measured: with the
  // right edge at 400, a piece 60 wide at x 350 would end at 410 and moves to the next line.
  if (first) return;
  ImGui::SameLine();
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

float text_width(std::string_view text, float scale) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x * scale;
}

// Text in a colour, optionally small, optionally on the faint background;
// placed in a wrapping row when `row_first` says where it stands.
void piece(std::string_view text, std::optional<Rgba> color, bool small, bool chip_bg,
           std::optional<bool> row_first = std::nullopt) {
  float scale = small ? kSmallScale : 1.0f;
  // The width has to be worked out before the font scale below is set. CalcTextSize() already
  // follows the window's font scale, so measuring afterwards would apply the 0.85 twice and let
  // pieces run past the edge.
  if (row_first) wrap_to_fit(*row_first, text_width(text, scale));
  if (small) ImGui::SetWindowFontScale(kSmallScale);
  // The rectangle is added before the text because a draw list paints in order. Its size is
  // measured after the scale change, so it fits small text as well.
  if (chip_bg) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y),
                                              to_u32(current_visuals().faint_bg), 3);
  }
  if (color) text_colored(*color, text);
  else text_plain(text);
  // The scale belongs to the window and would shrink everything drawn after this. It goes back to
  // 1, not to an earlier value, so callers should not rely on a scale of their own surviving a
  // small piece.
  if (small) ImGui::SetWindowFontScale(1.0f);
}

void weak_line(std::string_view text) { text_colored(weak_color(), text); }

// Text cut to its grid cell with an ellipsis; the whole of it on hover.
void cell_text(std::string_view text, std::optional<Rgba> color = std::nullopt) {
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*color));
  text_truncated(text, ImGui::GetContentRegionAvail().x);
  if (color) ImGui::PopStyleColor();
}

void draw_actor_card(GuiApp& app, ActorsView& view, const ActorRow& actor, const std::string& label, Rgba accent) {
  // The row's address goes into the widget ids, which keeps two actors with the same title apart.
  ImGui::PushID(&actor);
  ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::Indent(6);
  if (fonts().strong) ImGui::PushFont(fonts().strong);
  bool clicked = ImGui::Selectable(label.c_str(), view.selected_actor_id == actor.id, 0,
                                   ImVec2(ImGui::GetContentRegionAvail().x - 6, 0));
  if (fonts().strong) ImGui::PopFont();
  if (probe_enabled()) probe_item("actor:" + std::to_string(actor.id));
  // Stays true until a badge has been drawn, so whichever badge comes first starts the line and
  // the others follow it, wrapping where needed.
  bool first = true;
  if (actor.active) {
    piece("ACTIVE", accent, true, false, first);
    first = false;
  }
  if (actor.origin_country) {
    piece(*actor.origin_country, weak_color(), true, false, first);
    first = false;
  }
  if (actor.confidence) {
    piece(*actor.confidence, weak_color(), true, false, first);
    first = false;
  }
  // An actor with no badge still gets an empty item in place of the badge line.
  if (first) ImGui::Dummy(ImVec2(0, 0));
  ImGui::Unindent(6);
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::EndGroup();
  // After EndGroup() the last item is the whole group, so this is the card's real lower edge,
  // however many lines the badges took. The outline can therefore only be drawn now, and its right
  // side comes from the content region, not from the text.
  ImVec2 bottom = ImGui::GetItemRectMax();
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ImGui::GetWindowDrawList()->AddRect(top, ImVec2(right, bottom.y), to_u32(current_visuals().noninteractive.stroke),
                                      current_visuals().widget_rounding);
  if (clicked) view.select_actor(app, actor.id);
  ImGui::PopID();
}

void draw_detail_row(std::string_view label, const std::optional<std::string>& value, bool& first) {
  // A field without a chip returns before `first` changes. With no origin but a motivation, the
  // motivation chip is the one that starts the row.
  auto chip = detail_chip_text(label, value);
  if (!chip) return;
  piece(*chip, std::nullopt, true, true, first);
  first = false;
}

void draw_technique_table(const std::vector<ActorTechniqueRow>& techniques, Rgba accent) {
  const char* headers[] = {"ID", "Technique", "Tactic", "Prevalence", "Confidence"};
  ImGui::TableNextRow();
  for (const char* h : headers) {
    ImGui::TableNextColumn();
    strong_text(h);
  }
  // Returns a view into the row's own string or into a literal. Nothing is copied, so the view
  // must not outlive the row.
  auto or_dash = [](const std::optional<std::string>& v) { return v ? std::string_view(*v) : std::string_view("-"); };
  for (const ActorTechniqueRow& t : techniques) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    if (fonts().mono) ImGui::PushFont(fonts().mono);
    text_colored(accent, t.technique_id);
    if (fonts().mono) ImGui::PopFont();
    if (probe_enabled()) probe_item("technique:" + t.technique_id);
    // Hovering is asked of the last item, the identifier, so this has to stay ahead of the next
    // cell's text.
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        try {
          open_url(technique_page_url(t.technique_id));
        } catch (const Error&) {
          // A page that cannot be opened changes nothing.
        }
      }
    }
    ImGui::TableNextColumn();
    cell_text(t.technique_name, is_high_confidence(t.confidence) ? std::optional<Rgba>(accent) : std::nullopt);
    if (probe_enabled()) probe_item("technique_name:" + t.technique_id);
    ImGui::TableNextColumn();
    cell_text(or_dash(t.tactic));
    ImGui::TableNextColumn();
    cell_text(or_dash(t.prevalence));
    ImGui::TableNextColumn();
    cell_text(or_dash(t.confidence));
    if (t.note) {
      // A note takes a table row of its own, under the technique's name in the second column.
      // draw_actor_detail() counts that extra row when it works out the height, so the two must
      // change together.
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TableNextColumn();
      piece(*t.note, weak_color(), true, false);
      ImGui::TableNextColumn();
      ImGui::TableNextColumn();
      ImGui::TableNextColumn();
    }
  }
}

void draw_actor_detail(GuiApp& app, ActorsView& view) {
  const Rgba accent = app.theme.accent();
  // Tested before the detail, because select_actor() leaves the previous profile in place while
  // the new one loads; it would otherwise appear under the newly selected card.
  if (view.loading_detail()) {
    ImGui::Dummy(ImVec2(0, 8));
    busy_line("Loading actor\u2026");
    probe_item("actor:loading");
    return;
  }
  if (!view.actor_detail) {
    float avail = ImGui::GetContentRegionAvail().x;
    float x0 = ImGui::GetCursorPosX();
    ImGui::Dummy(ImVec2(0, 80));
    const char* title = "Select an actor";
    const char* hint = "View aliases, sectors, malware, and mapped ATT&CK techniques.";
    if (fonts().heading) ImGui::PushFont(fonts().heading);
    // Centres the line in the space available: 500 wide with a title of 120 gives an offset of
    // 190. Text wider than the space gets 0 and starts at the left edge instead of moving out of
    // view.
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - ImGui::CalcTextSize(title).x) * 0.5f));
    text_plain(title);
    if (fonts().heading) ImGui::PopFont();
    probe_item("actor:select_hint");
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - ImGui::CalcTextSize(hint).x) * 0.5f));
    weak_line(hint);
    return;
  }
  const ActorDetail& d = *view.actor_detail;
  const ActorRow& a = d.actor;
  heading(a.canonical_name);
  probe_item("actor:detail_name");
  ImGui::SameLine();
  if (a.active) {
    if (fonts().strong) ImGui::PushFont(fonts().strong);
    text_colored(accent, "ACTIVE");
    if (fonts().strong) ImGui::PopFont();
  } else {
    piece("INACTIVE", weak_color(), true, false);
  }
  if (a.description) {
    ImGui::Dummy(ImVec2(0, 4));
    // The description is passed as an argument, not as the format, so a percent sign in it is
    // printed as it stands.
    ImGui::TextWrapped("%s", a.description->c_str());
  }
  ImGui::Dummy(ImVec2(0, 8));
  bool first = true;
  draw_detail_row("Origin", a.origin_country, first);
  draw_detail_row("Motivation", a.motivation, first);
  draw_detail_row("First seen", a.first_seen, first);
  draw_detail_row("Last seen", a.last_seen, first);
  draw_detail_row("Confidence", a.confidence, first);
  ImGui::Separator();

  if (ImGui::CollapsingHeader("Aliases")) {
    if (d.aliases.empty()) weak_line("No aliases recorded.");
    bool row_first = true;
    for (const std::string& alias : d.aliases) {
      // The chip's background is exactly as wide as its text; the spaces give it a margin at both
      // sides.
      piece(" " + alias + " ", std::nullopt, false, true, row_first);
      row_first = false;
    }
  }
  if (ImGui::CollapsingHeader("Targeted sectors")) {
    if (d.sectors.empty()) weak_line("No sectors recorded.");
    for (const ActorSectorRow& s : d.sectors) {
      strong_text(s.sector_name);
      if (s.confidence) {
        ImGui::SameLine();
        piece(*s.confidence, weak_color(), true, false);
      }
      if (s.note) piece(*s.note, weak_color(), true, false);
      ImGui::Dummy(ImVec2(0, 4));
    }
  }
  if (ImGui::CollapsingHeader("Associated malware")) {
    if (d.malware.empty()) weak_line("No malware families recorded.");
    for (const ActorMalwareRow& m : d.malware) {
      strong_text(m.family_name);
      for (const auto* extra : {&m.malware_type, &m.confidence}) {
        if (!*extra) continue;
        ImGui::SameLine();
        piece(**extra, weak_color(), true, false);
      }
      if (m.note) piece(*m.note, weak_color(), true, false);
      ImGui::Dummy(ImVec2(0, 4));
    }
  }
  ImGui::Separator();
  heading("ATT&CK Techniques");
  if (d.techniques.empty()) {
    weak_line("No techniques recorded.");
    return;
  }
  // One header row, one per technique and one per note: three techniques, one of them with a note,
  // make five rows.
  std::size_t rows = 1 + d.techniques.size();
  for (const auto& t : d.techniques)
    if (t.note) ++rows;
  // The 6 is the vertical cell padding of 3 pushed below, above and under the text. With a line
  // height of 13 a row counts as 21, so five rows give 109, while fourteen would give 298 and are
  // held at 280, where the child scrolls.
  float row_h = ImGui::GetTextLineHeight() + 6 + 2;
  float height = std::min(280.0f, static_cast<float>(rows) * row_h + 4);
  ImGui::BeginChild("##actor_techniques_scroll", ImVec2(0, height));
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
  if (ImGui::BeginTable("##actor_technique_grid", 5, ImGuiTableFlags_RowBg)) {
    // Identifiers and short words keep their width; names and tactics share the rest.
    ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Technique", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("Tactic", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Prevalence", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Confidence", ImGuiTableColumnFlags_WidthFixed);
    // The sorted copy is drawn, not d.techniques. Both hold the same rows, so the height worked
    // out above fits either.
    draw_technique_table(view.techniques_shown(), accent);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

}  // namespace

ActorsView::ActorsView(GuiApp& app) {
  try {
    // The flag is read before the list. If only the list fails to load, the flag keeps what was
    // read, and draw_body() chooses its message for an empty list by it.
    reference_data = has_reference_data(app.conn);
    set_list(load_actor_list(app.conn));
  } catch (const Error&) {
    // No readable reference tables: an empty list, as a start without them.
  }
}

void ActorsView::take_results(GuiApp&) {
  // The refresh is taken second, so when both jobs finish in the same frame its outcome decides
  // what actor_error says.
  take_detail();
  take_refresh();
}

bool ActorsView::animating() const { return detail_.running() || refresh_.running(); }

void ActorsView::refresh(GuiApp& app, bool shown) {
  if (shown) reload(app);
}

void ActorsView::draw_status_row(GuiApp&) {
  // This is the size of the whole list; the filter does not change it.
  text_plain("Showing " + std::to_string(actors.size()) + " actors");
  probe_item("status_line");
  if (refresh_.running()) {
    ImGui::SameLine();
    spinner(ImGui::GetTextLineHeight());
  }
}

void ActorsView::draw_body(GuiApp& app) {
  heading("Threat Actors");
  ImGui::SameLine();
  weak_line("Offline actor intelligence");
  ImGui::Separator();
  if (actor_error) {
    text_colored(app.theme.error(), *actor_error);
    probe_item("actor:error");
    ImGui::Separator();
  }
  // EndTable() may only follow a BeginTable() that returned true, hence the return without it.
  if (!ImGui::BeginTable("##actor_columns", 2, ImGuiTableFlags_SizingStretchSame)) return;
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::BeginChild("##actor_left", ImVec2(std::min(320.0f, ImGui::GetContentRegionAvail().x), 0));
  draw_filter_row(actor_filter);
  ImGui::Separator();
  ImGui::BeginChild("##actor_cards");
  const Rgba accent = app.theme.accent();
  // Asked for after the filter row is drawn, so text typed in this frame already applies to its
  // cards. The loop walks a reference to the cached indices, so nothing in it may replace `actors`
  // or change the filter; a click only sets the id and starts a job.
  for (std::size_t i : visible_rows()) {
    draw_actor_card(app, *this, actors[i], card_label(i), accent);
    ImGui::Dummy(ImVec2(0, 6));
  }
  // Looks at the full list, so a filter that matches nothing leaves the column blank without
  // claiming that data is missing.
  if (actors.empty()) {
    if (reference_data)
      empty_state("No actors in the reference data.", "The reference packs the console program imports list none.");
    else
      empty_state("No reference data yet.",
                  "Run any velka-ti command once (for example \u201cvelka-ti stats\u201d): it imports the "
                  "actor and technique packs into this database. Then choose \u201c\u21bb Refresh\u201d.");
    probe_item("actors:empty");
  }
  // EndChild() is due for every BeginChild(), whatever that returned, so both are closed without a
  // condition.
  ImGui::EndChild();
  ImGui::EndChild();
  ImGui::TableNextColumn();
  // A child takes its padding from the style in force when it begins, so the push has to come
  // before BeginChild().
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  ImGui::BeginChild("##actor_detail", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
  draw_actor_detail(app, *this);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::EndTable();
}

}  // namespace velka::ui
