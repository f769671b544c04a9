#include "velka-ti-ui/views/search.h"

#include "shared/core/text.h"

namespace velka::ui {

namespace {
// Text read for the window must be valid UTF-8.
constexpr db::Utf8 kShown = db::Utf8::kValid;

}  // namespace

std::string contains_pattern(std::string_view text) {
  std::string pattern = "%";
  pattern.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

std::vector<SearchHit> search_items(db::Connection& conn, std::string_view text, std::uint64_t limit) {
  std::string_view needle = text::trim(text);
  if (needle.empty()) return {};
  // Each article is tested once: its address and text, then whether any of
  // its indicators holds the text (one pass over the indicator values).
  // SQLite's LIKE already ignores ASCII letter case, as lower() on both sides
  // would, without copying every text first.
  auto st = conn.prepare(
      "SELECT\n"
      "i.id,\ni.source,\ni.source_url,\ni.item_url,\ni.title,\ni.author,\ni.ingested_at,\n"
      "i.published_at,\ni.first_seen_at,\ni.is_junk,\ni.country,\ni.confidence,\ni.content,\ni.summary\n"
      "FROM items i\n"
      "WHERE\n"
      "i.item_url LIKE ?1 ESCAPE '\\'\n"
      "OR i.content LIKE ?1 ESCAPE '\\'\n"
      "OR i.id IN (SELECT item_id FROM iocs WHERE value LIKE ?1 ESCAPE '\\')\n"
      "ORDER BY datetime(i.published_at) DESC\n"
      "LIMIT ?2");
  st.bind(1, contains_pattern(needle));
  st.bind(2, db::sql_limit(limit));
  std::vector<SearchHit> hits;
  while (st.step()) {
    SearchHit h;
    h.id = st.read_int(0);
    h.source = st.read_text(1, kShown);
    h.source_url = st.read_text(2, kShown);
    h.item_url = st.read_text(3, kShown);
    h.title = st.read_optional_text(4, kShown);
    h.author = st.read_optional_text(5, kShown);
    h.ingested_at = st.read_optional_text(6, kShown);
    h.published_at = st.read_optional_text(7, kShown);
    h.first_seen_at = st.read_optional_text(8, kShown);
    h.is_junk = st.read_int(9);
    h.country = st.read_optional_text(10, kShown);
    h.confidence = st.read_optional_text(11, kShown);
    h.content = st.read_optional_text(12, kShown);
    h.summary = st.read_optional_text(13, kShown);
    hits.push_back(std::move(h));
  }
  return hits;
}

SearchLoad search_database(const std::string& db_path, std::string_view text, std::uint64_t limit) {
  SearchLoad load;
  try {
    auto conn = db::Connection::open(db_path);
    load.hits = search_items(conn, text, limit);
  } catch (const Error& e) {
    load.error = e.message();
  }
  return load;
}

}  // namespace velka::ui
