#include "velka-ti-ui/views/search.h"

#include "shared/core/text.h"
#include "velka-ti-ui/app/sql_columns.h"

namespace velka::ui {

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
    h.id = read_int(st, 0);
    h.source = read_text(st, 1);
    h.source_url = read_text(st, 2);
    h.item_url = read_text(st, 3);
    h.title = read_optional_text(st, 4);
    h.author = read_optional_text(st, 5);
    h.ingested_at = read_optional_text(st, 6);
    h.published_at = read_optional_text(st, 7);
    h.first_seen_at = read_optional_text(st, 8);
    h.is_junk = read_int(st, 9);
    h.country = read_optional_text(st, 10);
    h.confidence = read_optional_text(st, 11);
    h.content = read_optional_text(st, 12);
    h.summary = read_optional_text(st, 13);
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
