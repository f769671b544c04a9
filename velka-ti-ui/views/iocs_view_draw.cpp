// The IOCs tab: status row, IOC message, filter row, indicator table.
#include <cstdio>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/glyphs.h"

#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/table_draw.h"

namespace velka::ui {

// The first list has its own size of 50; ioc_limit applies from the first reload on.
IocsView::IocsView(GuiApp& app) { set_list(load_ioc_list(app.conn, 50)); }

void IocsView::take_results(GuiApp&) { take_reload(); }

bool IocsView::animating() const { return reload_.running(); }

// A hidden tab ignores a refresh, whereas changed() reloads whether or not the tab is shown,
// provided the indicator bit is set.
void IocsView::refresh(GuiApp& app, bool shown) {
  if (shown) reload(app);
}

void IocsView::changed(GuiApp& app, unsigned changes, const std::optional<std::string>&) {
  if (changes & kIocsChanged) reload(app);
}

void IocsView::draw_status_row(GuiApp& app) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Showing %zu IOCs", iocs.size());
  if (auto chosen = draw_counts_and_limits(buf, loading(), {1000, 500, 250}, ioc_limit)) choose_limit(app, *chosen);
}

void IocsView::draw_body(GuiApp& app) {
  if (ioc_error) {
    text_colored(message_is_success(*ioc_error) ? app.theme.success() : app.theme.error(), *ioc_error);
    ImGui::Separator();
  }
  draw_filter_row(ioc_filter);
  ImGui::Separator();
  // Asked for after the filter row is drawn, so text typed in this frame already counts. The
  // reference stays good through the table because the list is replaced only in set_list, which
  // drawing does not call.
  const std::vector<std::size_t>& shown = shown_rows();
  if (ImGui::BeginTable("ioc_table", 6, kTableFlags)) {
    ImGui::TableSetupColumn("item_id");
    ImGui::TableSetupColumn("IOC");
    ImGui::TableSetupColumn("Type");
    ImGui::TableSetupColumn("VT Hits");
    ImGui::TableSetupColumn("First Seen");
    ImGui::TableSetupColumn("Enriched At");
    table_header_row();
    ImGuiListClipper clipper;
    // The clipper submits only the rows in view and derives the rest of the scroll height from one
    // row's height, so rows must all be equally high.
    clipper.Begin(static_cast<int>(shown.size()));
    // A signed 64-bit number needs at most 20 characters and the terminator, so 32 is enough.
    char buf[32];
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // i counts filtered rows and shown maps it to the full list: with shown = {2, 5}, i = 1
        // reads iocs[5].
        const IocRow& r = iocs[shown[static_cast<std::size_t>(i)]];
        ImGui::TableNextRow();
        // Two rows can hold the same value; the row number keeps their links apart for ImGui.
        ImGui::PushID(i);
        ImGui::TableNextColumn();
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(r.item_id));
        text_plain(buf);
        ImGui::TableNextColumn();
        if (auto target = virustotal_gui_link(r.type, r.value)) {
          if (link(r.value)) {
            // An error must not leave this function from here, as PopID and EndTable would be
            // skipped and ImGui's stacks left unbalanced.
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
        // A missing count shows "-", distinct from a count of 0.
        if (!r.vt_hits) {
          text_plain("-");
        } else {
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*r.vt_hits));
          // The limit is exclusive: 20 is drawn plainly, 21 in the error colour.
          if (*r.vt_hits > 20) text_colored(app.theme.error(), buf);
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
  // Tests the full list, not the filtered one, so a filter without matches leaves just an empty
  // table.
  if (iocs.empty() && !loading()) {
    empty_state("No indicators yet.",
                "Indicators are taken from the articles an ingest stores; after one, they appear here.");
    probe_item("iocs:empty");
  }
}

}  // namespace velka::ui
