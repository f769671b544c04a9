// The central area: status row, then the Items, IOCs or Actors view.
#include <cstdio>
#include <initializer_list>
#include <iostream>

#include "shared/core/text.h"
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/frame_draw.h"
#include "velka-ti-ui/app/jobs.h"
#include "velka-ti-ui/app/main_view.h"
#include "velka-ti-ui/views/views_draw.h"

#include <imgui_stdlib.h>

namespace velka::ui {

namespace {

// Colour of a VT hit count above 20.
constexpr Rgba kHighHits{220, 66, 66, 255};
constexpr ImGuiTableFlags kTableFlags =
    ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;

void message_line(const GuiApp& app, const std::string& message) {
  text_colored(message_is_success(message) ? app.theme.accent() : app.theme.error(), message);
  ImGui::Separator();
}

void draw_status_line(GuiApp& app) {
  char buf[96];
  switch (app.view_mode) {
    case kItemsView:
      // A search keeps no separate total, so the number of hits fills both places: 7 hits read
      // "Showing 7 of 7 items".
      if (app.search_active)
        std::snprintf(buf, sizeof buf, "Showing %zu of %zu items", app.search_hits.size(), app.search_hits.size());
      else
        std::snprintf(buf, sizeof buf, "Showing %zu of %llu items", app.items.size(),
                      static_cast<unsigned long long>(app.total_items));
      break;
    case kIocsView: std::snprintf(buf, sizeof buf, "Showing %zu IOCs", app.iocs.size()); break;
    // Any mode other than Items and IOCs counts as the actors view, as in draw_central_area.
    default: std::snprintf(buf, sizeof buf, "Showing %zu actors", app.actors.size()); break;
  }
  text_plain(buf);
  probe_item("status_line");
  ImGui::SameLine();
  draw_row_limit_selector(app);
  ImGui::NewLine();
}

// Every column must be set up before TableHeadersRow, and the number of labels has to agree with
// the column count given to BeginTable. The strong font may be missing, so push and pop test the
// same condition to stay balanced.
void header_row(std::initializer_list<const char*> labels) {
  for (const char* label : labels) ImGui::TableSetupColumn(label);
  if (fonts().strong) ImGui::PushFont(fonts().strong);
  ImGui::TableHeadersRow();
  if (fonts().strong) ImGui::PopFont();
}

// Text cells sit level with the buttons of their row.
void next_cell() {
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
}

// One article row, whether it comes from the plain list or from a search. It only borrows its
// strings, so the source row must outlive the draw call, and confidence must point to an optional
// even when that optional is empty.
struct RowView {
  std::int64_t id;
  std::string_view title;
  std::string_view url;
  const std::optional<std::string>* confidence;
  std::string_view source;
  std::string_view published;
};

// Draws one row and reports button clicks through the two optionals instead of acting on them. The
// caller starts the jobs once the table is finished, so the lists are not touched while rows are
// being drawn.
void draw_item_row(const RowView& r, std::optional<std::int64_t>& summary_click,
                   std::optional<std::int64_t>& techniques_click) {
  ImGui::TableNextRow();
  char id[24];
  std::snprintf(id, sizeof id, "%lld", static_cast<long long>(r.id));
  // The buttons carry the same labels in every row; the article id in the ID stack tells them
  // apart, and it stays the same when a row changes position.
  ImGui::PushID(id);
  next_cell();
  text_plain(id);
  next_cell();
  if (link(r.title)) {
    try {
      open_url(r.url);
    } catch (const Error& e) {
      // A link that cannot be opened is reported on stderr only, and the rest of the row is still
      // drawn.
      std::cerr << "Open failed: " << e.message() << " (url=" << r.url << ")\n";
    }
  }
  next_cell();
  if (r.url.empty()) {
    text_plain("-");
  } else if (ImGui::Button("Copy")) {
    // ImGui expects a null-terminated string, which a string_view does not promise, hence the
    // copy.
    ImGui::SetClipboardText(std::string(r.url).c_str());
  }
  next_cell();
  if (*r.confidence) text_plain(**r.confidence);
  next_cell();
  text_truncated(r.source, 220);
  next_cell();
  if (ImGui::Button("View Summary")) summary_click = r.id;
  // Tested before the call so that the name is not built for each row in each frame while probing
  // is off.
  if (probe_enabled()) probe_item("row:" + std::string(id) + ":summary");
  next_cell();
  if (ImGui::Button("MITRE Techniques")) techniques_click = r.id;
  if (probe_enabled()) probe_item("row:" + std::string(id) + ":mitre");
  next_cell();
  text_plain(r.published);
  ImGui::PopID();
}

// Fills the same eight columns from the search hits while a search is active, otherwise from the
// loaded items. A hit without a title shows "(untitled)", and one without a publication date
// leaves that cell blank.
void draw_item_table(GuiApp& app, std::optional<std::int64_t>& summary_click,
                     std::optional<std::int64_t>& techniques_click) {
  // ImGui requires EndTable only after BeginTable returned true, so leaving here is balanced.
  if (!ImGui::BeginTable("items_table", 8, kTableFlags)) return;
  header_row({"ID", "Title", "URL", "Confidence", "Source", "Summary", "MITRE ATT&CK", "Published (UTC)"});
  static const std::string kUntitled = "(untitled)";
  std::size_t n = app.search_active ? app.search_hits.size() : app.items.size();
  // The clipper yields just the range of rows in view, which keeps long lists cheap. It takes all
  // rows to be equally high, so a cell that wraps over several lines would upset the scrolling.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(n));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      if (app.search_active) {
        const SearchHit& h = app.search_hits[static_cast<std::size_t>(i)];
        static const std::string kNone;
        draw_item_row({h.id, h.title ? *h.title : kUntitled, h.item_url, &h.confidence, h.source,
                       h.published_at ? *h.published_at : kNone},
                      summary_click, techniques_click);
      } else {
        const ItemRow& r = app.items[static_cast<std::size_t>(i)];
        draw_item_row({r.id, r.title, r.url, &r.confidence, r.source, r.published}, summary_click,
                      techniques_click);
      }
    }
  }
  ImGui::EndTable();
  probe_item("items_table");
}

void draw_ioc_table(const GuiApp& app, const std::string& filter) {
  if (!ImGui::BeginTable("ioc_table", 6, kTableFlags)) return;
  header_row({"item_id", "IOC", "Type", "VT Hits", "First Seen", "Enriched At"});
  // Filtering comes first because the clipper needs the number of matching rows. The pointers
  // refer into app.iocs and are valid for this call only, as the list does not change while it is
  // drawn.
  std::vector<const IocRow*> shown;
  shown.reserve(app.iocs.size());
  for (const IocRow& r : app.iocs)
    if (ioc_matches_filter(filter, r)) shown.push_back(&r);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(shown.size()));
  char buf[32];
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const IocRow& r = *shown[static_cast<std::size_t>(i)];
      ImGui::TableNextRow();
      // The position among the filtered rows serves as the id, so that two rows with the same
      // value still have separate links.
      ImGui::PushID(i);
      ImGui::TableNextColumn();
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(r.item_id));
      text_plain(buf);
      ImGui::TableNextColumn();
      // Only types with a reputation page become links; the link text is the raw value, while the
      // address holds it encoded.
      if (auto target = virustotal_gui_link(r.type, r.value)) {
        if (link(r.value)) {
          try {
            open_url(*target);
          } catch (const Error&) {
          }
        }
      } else {
        text_plain(r.value);
      }
      ImGui::TableNextColumn();
      text_plain(r.type);
      ImGui::TableNextColumn();
      if (!r.vt_hits) {
        text_plain("-");
      } else {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*r.vt_hits));
        // The limit itself is not highlighted: 20 hits are drawn plain, 21 in red.
        if (*r.vt_hits > 20) text_colored(kHighHits, buf);
        else text_plain(buf);
      }
      ImGui::TableNextColumn();
      text_plain(r.first_seen ? std::string_view(*r.first_seen) : "-");
      ImGui::TableNextColumn();
      text_plain(r.enriched_at ? std::string_view(*r.enriched_at) : "Not enriched");
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
  probe_item("ioc_table");
}

}  // namespace

void draw_filter_row(std::string& text) {
  ImGui::AlignTextToFramePadding();
  text_plain("Filter");
  ImGui::SameLine();
  // The input's label is the same wherever this row is drawn, so the address of the edited string
  // separates one filter box from another. That string must stay at one address between frames, or
  // the box loses its focus.
  ImGui::PushID(&text);
  ImGui::SetNextItemWidth(200);
  ImGui::InputText("##filter", &text);
  probe_item("filter");
  ImGui::PopID();
}

// Draws the status row and then the chosen view. Table clicks are acted on after the table has
// ended. techniques_click belongs to the caller, and a value already in it on entry also starts a
// techniques job in the Items view.
void draw_central_area(GuiApp& app, std::optional<std::int64_t>& techniques_click) {
  draw_status_line(app);
  ImGui::Separator();
  switch (app.view_mode) {
    case kItemsView: {
      if (app.status) message_line(app, *app.status);
      draw_search_bar(app);
      ImGui::Separator();
      std::optional<std::int64_t> summary_click;
      draw_item_table(app, summary_click, techniques_click);
      // The previous article's text and error are cleared before the worker is started, so they do
      // not appear under the newly chosen article.
      if (summary_click) {
        app.summary_item_id = *summary_click;
        app.summary_open = true;
        app.summary_text.clear();
        app.summary_error.reset();
        spawn_summary_worker(app);
      }
      if (techniques_click) start_techniques(app, *techniques_click);
      break;
    }
    case kIocsView: {
      if (app.ioc_error) message_line(app, *app.ioc_error);
      draw_filter_row(app.ioc_filter);
      ImGui::Separator();
      // ioc_matches_filter lower-cases the row but not the filter, so the filter is prepared here,
      // once per frame. The box keeps what was typed: " EviL " searches for "evil".
      draw_ioc_table(app, text::unicode_lower(text::trim(app.ioc_filter)));
      break;
    }
    default: draw_actor_panel(app); break;
  }
}

}  // namespace velka::ui
