#include "velka-ti/store/exports.h"

#include <optional>
#include <string_view>
#include <vector>

#include "shared/core/csv.h"
#include "velka-ti/store/day_window.h"

namespace velka::store {

namespace {

const std::string kItemWindow = "datetime(COALESCE(published_at, first_seen_at)) >= " + day_window_sql(2) + " ";
constexpr const char* kItemOrder =
    "ORDER BY datetime(COALESCE(published_at, first_seen_at)) DESC LIMIT ?1";

std::string items_sql(const char* select, bool include_junk) {
  std::string sql = std::string(select) + "\nFROM items\nWHERE " + kItemWindow;
  if (!include_junk) sql += "AND is_junk=0 ";
  return sql + kItemOrder;
}

// One indicator row of an export, with the columns of its item. The views
// are valid only during the callback.
struct IocRow {
  std::string_view type, value;
  std::optional<std::string_view> source{}, title{}, published_at{}, country{}, confidence{};
};

std::optional<std::string_view> optional_view(const db::Statement& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return st.column_view(col);
}

// The ip and hash indicators of the items in the window, newest item first.
// The same rows and order as one join sorted by the item's time, but walked
// item by item: the items are sorted (few), the indicators come straight
// from the (item_id, type, value) index instead of going through a sort of
// every indicator row. Both statements are prepared on construction, so a
// failing query stops an export before its file is touched.
class RecentIocs {
 public:
  RecentIocs(db::Connection& conn, std::int64_t days, bool include_junk)
      : items_(conn.prepare(items_sql(include_junk))),
        iocs_(conn.prepare(
            "SELECT type, value FROM iocs WHERE item_id = ?1 AND type IN ('ip','md5','sha1','sha256')")) {
    items_.bind(2, days);
  }

  // Calls `fn` with at most `limit` rows.
  template <class Fn>
  void for_each(std::int64_t limit, Fn&& fn) {
    std::int64_t left = limit;
    while (left > 0 && items_.step()) {
      // The item's columns stay valid while only the inner statement steps.
      IocRow row;
      row.source = optional_view(items_, 1);
      row.title = optional_view(items_, 2);
      row.published_at = optional_view(items_, 3);
      row.country = optional_view(items_, 4);
      row.confidence = optional_view(items_, 5);
      iocs_.bind(1, items_.column_int64(0));
      while (left > 0 && iocs_.step()) {
        if (iocs_.is_null(0)) throw Error("column 'type' is NULL");
        if (iocs_.is_null(1)) throw Error("column 'value' is NULL");
        row.type = iocs_.column_view(0);
        row.value = iocs_.column_view(1);
        fn(row);
        --left;
      }
      iocs_.reset();
    }
  }

 private:
  static std::string items_sql(bool include_junk) {
    std::string sql =
        "SELECT id, source, title, published_at, country, confidence\nFROM items\nWHERE " + kItemWindow;
    if (!include_junk) sql += "AND is_junk=0 ";
    return sql + "ORDER BY datetime(COALESCE(published_at, first_seen_at)) DESC";
  }

  db::Statement items_;
  db::Statement iocs_;
};

// Writes every row of `st` as one record; `required` columns (type, value)
// must not be NULL.
void stream_csv(db::Statement& st, const std::string& out_path,
                const std::vector<std::string>& header) {
  csv::Writer writer = csv::Writer::create(out_path);
  writer.write_row(header);
  const int columns = static_cast<int>(header.size());
  while (st.step()) {
    for (int c = 0; c < columns; ++c) {
      if (st.is_null(c)) {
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
  RecentIocs rows(conn, days, include_junk);
  csv::Writer writer = csv::Writer::create(out_path);
  writer.write_row(kIocHeader);
  rows.for_each(limit, [&](const IocRow& r) {
    writer.write_row({r.type, r.value, r.source, r.title, r.published_at, r.country, r.confidence});
  });
  writer.close();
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
  nlohmann::json iocs = nlohmann::json::array();
  RecentIocs(conn, days, include_junk).for_each(limit, [&](const IocRow& r) {
    iocs.push_back({{"published_at", r.published_at.value_or("")},
                    {"source", r.source.value_or("")},
                    {"title", r.title.value_or("")},
                    {"type", r.type},
                    {"value", r.value}});
  });
  return nlohmann::json{{"iocs", std::move(iocs)}};
}

}  // namespace velka::store
