// The Items tab: status row, status message, search row, article table.
#include <cstdio>
#include <initializer_list>
#include <iostream>

#include "velka-ti-ui/app/draw_util.h"

#include <imgui_stdlib.h>

#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/table_draw.h"

namespace velka::ui {

namespace {

// Holds views of one table row, so that stored articles and search hits share the same drawing
// code. It owns nothing: the strings behind the views and the confidence pointer must live until
// draw_item_row returns.
struct RowView {
  std::int64_t id;
  std::string_view title;
  std::string_view url;
  const std::optional<std::string>* confidence;
  std::string_view source;
  std::string_view published;
};

// Draws one row, but only notes a pressed action button: `click` gets the index into
// article_actions() and the article's id, and draw_body runs the action once the table has ended.
void draw_item_row(GuiApp& app, const RowView& r, std::optional<std::pair<std::size_t, std::int64_t>>& click) {
  ImGui::TableNextRow();
  // The longest 64-bit value, -9223372036854775808, takes 20 characters plus the terminator, so 24
  // is enough.
  char id[24];
  std::snprintf(id, sizeof id, "%lld", static_cast<long long>(r.id));
  // The button labels repeat from row to row, so the article id sets their ImGui ids apart. Every
  // path must reach the matching PopID, which is why a failing open_url is caught inside the row.
  ImGui::PushID(id);
  table_text_cell();
  text_plain(id);
  table_text_cell();
  if (link(r.title)) {
    try {
      open_url(r.url);
    } catch (const Error& e) {
      std::cerr << "Open failed: " << e.message() << " (url=" << r.url << ")\n";
    }
  }
  table_text_cell();
  if (r.url.empty()) {
    text_plain("-");
  } else if (ImGui::Button("Copy")) {
    // The clipboard call wants a terminated C string, which a string_view does not promise, hence
    // the copy.
    ImGui::SetClipboardText(std::string(r.url).c_str());
  }
  table_text_cell();
  // An absent confidence leaves its cell blank; the cell is still started, so the later columns
  // stay in line.
  if (*r.confidence) text_plain(**r.confidence);
  table_text_cell();
  text_truncated(r.source, 220);
  const auto& actions = app.article_actions();
  for (std::size_t a = 0; a < actions.size(); ++a) {
    table_text_cell();
    if (ImGui::Button(actions[a].button)) click.emplace(a, r.id);
    if (probe_enabled()) probe_item("row:" + std::string(id) + ":" + actions[a].probe);
  }
  table_text_cell();
  text_plain(r.published);
  ImGui::PopID();
}

void draw_search_bar(GuiApp& app, ItemsView& view) {
  ImGui::AlignTextToFramePadding();
  text_plain("Search:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(260);
  // Pads the field to 24 pixels high whatever the font size: at size 14 the padding is (24 - 14) /
  // 2 = 5 above and below.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (24 - ImGui::GetFontSize()) * 0.5f));
  if (ImGui::InputTextWithHint("##search_text", "keyword / IOC", &view.search_text))
    glyph_needs().add(view.search_text);
  ImGui::PopStyleVar();
  // Enter ends the editing of a single-line field, but so does a click elsewhere, so the key is
  // tested too. This must follow the field directly, since IsItemDeactivated refers to the last
  // item drawn.
  bool entered = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                 ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  probe_item("search:text");
  ImGui::SameLine();
  bool clicked = ImGui::Button("Search");
  probe_item("search:button");
  if (view.searching()) {
    // The search runs beside the window: the button says so until the hits come.
    ImGui::SameLine();
    spinner(ImGui::GetFrameHeight());
    probe_item("search:running");
  }
  if (clicked || entered) view.run_search(app);
}

}  // namespace

// Reads up to 50 articles at once on the app's own connection, so there are rows to show before
// the reload that first_frame starts.
ItemsView::ItemsView(GuiApp& app) { set_items(load_item_list(app.conn, 50)); }

void ItemsView::first_frame(GuiApp& app) { reload(app); }

void ItemsView::take_results(GuiApp& app) {
  take_reload(app);
  take_search(app);
}

bool ItemsView::animating() const { return reload_.running() || search_.running(); }

// The search is dropped even when the tab is hidden; the reload is started only when it is shown.
void ItemsView::refresh(GuiApp& app, bool shown) {
  clear_search();
  if (shown) reload(app);
}

void ItemsView::changed(GuiApp& app, unsigned changes, const std::optional<std::string>& status_after) {
  // `changes` is a set of bits, so other changes may be reported in the same call without
  // affecting this list.
  if (changes & kItemsChanged) reload(app, status_after);
}

void ItemsView::draw_status_row(GuiApp& app) {
  char buf[96];
  // Search hits serve as their own total, so both numbers are equal. Otherwise loaded rows are set
  // against the stored total, such as "Showing 50 of 1200 items".
  if (search_active)
    std::snprintf(buf, sizeof buf, "Showing %zu of %zu items", search_hits.size(), search_hits.size());
  else
    std::snprintf(buf, sizeof buf, "Showing %zu of %llu items", items.size(),
                  static_cast<unsigned long long>(total_items));
  if (auto chosen = draw_counts_and_limits(buf, loading(), {250, 100, 50}, item_limit)) choose_limit(app, *chosen);
}

void ItemsView::draw_body(GuiApp& app) {
  if (const auto& status = app.status()) {
    shown_text_block("status", message_is_success(status->full) ? app.theme.success() : app.theme.error(), *status);
    probe_item("status:message");
    ImGui::Separator();
  }
  draw_search_bar(app, *this);
  ImGui::Separator();

  const auto& actions = app.article_actions();
  std::optional<std::pair<std::size_t, std::int64_t>> click;
  // Six fixed columns plus one per action: two actions make eight. The setup calls below and the
  // cells in draw_item_row must keep this number and order.
  if (ImGui::BeginTable("items_table", static_cast<int>(6 + actions.size()), kTableFlags)) {
    ImGui::TableSetupColumn("ID");
    ImGui::TableSetupColumn("Title");
    ImGui::TableSetupColumn("URL");
    ImGui::TableSetupColumn("Confidence");
    ImGui::TableSetupColumn("Source");
    for (const ArticleAction& a : actions) ImGui::TableSetupColumn(a.column);
    ImGui::TableSetupColumn("Published (UTC)");
    table_header_row();
    static const std::string kUntitled = "(untitled)";
    static const std::string kNone;
    std::size_t n = search_active ? search_hits.size() : items.size();
    // The clipper hands out only the range of rows in view, with DisplayEnd exclusive, so a long
    // list costs little per frame.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(n));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        if (search_active) {
          const SearchHit& h = search_hits[static_cast<std::size_t>(i)];
          draw_item_row(app, {h.id, h.title ? *h.title : kUntitled, h.item_url, &h.confidence, h.source,
                              h.published_at ? *h.published_at : kNone},
                        click);
        } else {
          const ItemRow& r = items[static_cast<std::size_t>(i)];
          draw_item_row(app, {r.id, r.title, r.url, &r.confidence, r.source, r.published}, click);
        }
      }
    }
    ImGui::EndTable();
    probe_item("items_table");
  }
  // The hint is held back while a load runs, since an empty list may then just not have arrived
  // yet.
  if (!search_active && items.empty() && !loading()) {
    empty_state("No articles yet.",
                "Run an ingest with \u201c\u2193 Ingest (yesterday)\u201d to fetch yesterday's feed entries.");
    probe_item("items:empty");
  }
  // Runs after the loop over the rows, so an action that changes the lists cannot disturb the
  // drawing. `click` holds an index and an id, not a reference into a row.
  if (click) actions[click->first].run(app, click->second);
}

}  // namespace velka::ui
