/*
 * Holds the indicator list, its filter and its reloads, apart from the drawing. A reload runs as a
 * job on copies of the path and limit; take_reload later puts the rows in through set_list or
 * leaves a message. shown_rows caches list positions, so both a new list and a new filter text
 * must make it stale.
 */
#include "velka-ti-ui/views/iocs_view.h"

#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/shell.h"

#ifndef VELKA_VT_WEB_BASE
#define VELKA_VT_WEB_BASE "https://www.virustotal.com"
#endif

namespace velka::ui {

// The id is matched as text, so "12" finds items 12, 112 and 120.
bool ioc_matches_filter(std::string_view filter, const IocRow& row) {
  if (filter.empty()) return true;
  if (text::unicode_lower(row.value).find(filter) != std::string::npos) return true;
  if (text::unicode_lower(row.type).find(filter) != std::string::npos) return true;
  return std::to_string(row.item_id).find(filter) != std::string::npos;
}

// Types are compared exactly, in lower case; any other type gives no link.
std::optional<std::string> virustotal_gui_link(std::string_view type, std::string_view value) {
  const std::string base = VELKA_VT_WEB_BASE;
  // The value is outside text: encoded, it stays one path segment.
  if (type == "ip") return base + "/gui/ip-address/" + percent_encode(value);
  if (type == "md5" || type == "sha1" || type == "sha256") return base + "/gui/file/" + percent_encode(value);
  if (type == "domain") return base + "/gui/domain/" + percent_encode(value);
  return std::nullopt;
}

void IocsView::set_list(std::vector<IocRow> rows) {
  iocs = std::move(rows);
  for (const IocRow& r : iocs) glyph_needs().add(r.value);
  // shown_ holds positions in the old list, which could lie past the end of a shorter new one.
  shown_for_.reset();
}

const std::vector<std::size_t>& IocsView::shown_rows() {
  // The raw text is compared, before trimming. After a reset the optional is empty and equals no
  // text, not even an empty one, so the rows are worked out again.
  if (shown_for_ == ioc_filter) return shown_;
  const std::string filter = text::unicode_lower(text::trim(ioc_filter));
  shown_.clear();
  for (std::size_t i = 0; i < iocs.size(); ++i)
    if (ioc_matches_filter(filter, iocs[i])) shown_.push_back(i);
  shown_for_ = ioc_filter;
  return shown_;
}

void IocsView::reload(GuiApp& app) {
  reload_.start([db = app.db_path.string(), limit = ioc_limit] { return load_iocs(db, limit); });
}

void IocsView::take_reload() {
  auto done = reload_.take();
  if (!done) return;
  if (!done->result) {
    ioc_error = done->failure;
  } else if (done->result->iocs) {
    set_list(std::move(*done->result->iocs));
    ioc_error.reset();
  } else {
    ioc_error = done->result->error;
  }
}

void IocsView::choose_limit(GuiApp& app, std::uint64_t limit) {
  // Stays in force even if the reload then fails and the old rows remain.
  ioc_limit = limit;
  reload(app);
}

}  // namespace velka::ui
