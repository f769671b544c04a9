#include "velka-ti/store/exports.h"

#include <vector>

#include "shared/core/csv.h"

namespace velka::store {

namespace {

// Windows are bound as ?2: "-N days" reads as the window; a negative N gives
// a text SQLite cannot read, so nothing is selected.
constexpr const char* kItemWindow =
    "datetime(COALESCE(published_at, first_seen_at)) >= datetime('now','-' || ?2 || ' days') ";
constexpr const char* kJoinedWindow =
    "datetime(COALESCE(it.published_at, it.first_seen_at)) >= datetime('now','-' || ?2 || ' days') ";
constexpr const char* kItemOrder =
    "ORDER BY datetime(COALESCE(published_at, first_seen_at)) DESC LIMIT ?1";
constexpr const char* kJoinedOrder =
    "ORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC LIMIT ?1";

std::string items_sql(const char* select, bool include_junk) {
  std::string sql = std::string(select) + "\nFROM items\nWHERE " + kItemWindow;
  if (!include_junk) sql += "AND is_junk=0 ";
  return sql + kItemOrder;
}

std::string iocs_sql(const char* select, bool include_junk) {
  std::string sql = std::string(select) +
                    "\nFROM iocs i\nJOIN items it ON i.item_id = it.id\n"
                    "WHERE i.type IN ('ip','md5','sha1','sha256')\nAND " + kJoinedWindow;
  if (!include_junk) sql += "AND it.is_junk=0 ";
  return sql + kJoinedOrder;
}

constexpr const char* kIocColumns =
    "SELECT i.type, i.value, it.source, it.title, it.published_at, it.country, it.confidence";

// Writes every row of `st` as one record; `required` columns (type, value)
// must not be NULL.
void stream_csv(db::Statement& st, const std::string& out_path,
                const std::vector<std::string>& header, int required = 0) {
  csv::Writer writer = csv::Writer::create(out_path);
  writer.write_row(header);
  const int columns = static_cast<int>(header.size());
  while (st.step()) {
    for (int c = 0; c < columns; ++c) {
      if (st.is_null(c)) {
        if (c < required) throw Error("column '" + header[c] + "' is NULL");
        writer.null_field();
      } else {
        writer.field(st.column_view(c));
      }
    }
    writer.end_row();
  }
  writer.close();
}

const std::vector<std::string> kIocHeader = {"type",         "value",   "source",    "title",
                                             "published_at", "country", "confidence"};

void export_items(db::Connection& conn, const std::string& out_path, std::int64_t days,
                  bool include_junk, std::int64_t limit, bool recent_form) {
  const char* select =
      recent_form
          ? "SELECT published_at, first_seen_at, source, title, author, country, confidence, item_url"
          : "SELECT published_at, source, title, author, country, confidence, item_url, summary";
  db::Statement st = conn.prepare(items_sql(select, include_junk));
  st.bind(1, limit).bind(2, days);
  stream_csv(st, out_path,
             recent_form ? std::vector<std::string>{"published_at", "first_seen_at", "source", "title",
                                                    "author", "country", "confidence", "item_url"}
                         : std::vector<std::string>{"published_at", "source", "title", "author",
                                                    "country", "confidence", "item_url", "summary"});
}

void export_iocs(db::Connection& conn, const std::string& out_path, std::int64_t days,
                 bool include_junk, std::int64_t limit) {
  db::Statement st = conn.prepare(iocs_sql(kIocColumns, include_junk));
  st.bind(1, limit).bind(2, days);
  stream_csv(st, out_path, kIocHeader, 2);
}

}  // namespace

void export_items_csv(db::Connection& conn, const std::string& out_path, std::int64_t limit,
                      bool include_junk) {
  export_items(conn, out_path, 14, include_junk, limit, false);
}

void export_extracted_iocs(db::Connection& conn, const std::string& out_path, std::int64_t limit,
                           bool include_junk) {
  export_iocs(conn, out_path, 14, include_junk, limit);
}

void export_recent_items_csv(db::Connection& conn, const std::string& out_path, std::int64_t days,
                             bool include_junk, std::int64_t limit) {
  export_items(conn, out_path, days, include_junk, limit, true);
}

void export_recent_iocs_csv(db::Connection& conn, const std::string& out_path, std::int64_t days,
                            bool include_junk, std::int64_t limit) {
  export_iocs(conn, out_path, days, include_junk, limit);
}

nlohmann::json collect_recent_iocs_json(db::Connection& conn, std::int64_t days, bool include_junk,
                                        std::int64_t limit) {
  db::Statement st = conn.prepare(
      iocs_sql("SELECT i.type, i.value, it.source, it.title, it.published_at", include_junk));
  st.bind(1, limit).bind(2, days);
  nlohmann::json iocs = nlohmann::json::array();
  while (st.step()) {
    if (st.is_null(0)) throw Error("column 'type' is NULL");
    if (st.is_null(1)) throw Error("column 'value' is NULL");
    iocs.push_back({{"published_at", st.column_text(4)},
                    {"source", st.column_text(2)},
                    {"title", st.column_text(3)},
                    {"type", st.column_text(0)},
                    {"value", st.column_text(1)}});
  }
  return nlohmann::json{{"iocs", std::move(iocs)}};
}

}  // namespace velka::store
