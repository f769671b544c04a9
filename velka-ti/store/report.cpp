/*
 * Runs read-only queries and prints their results as a table or as a short list of counts. Both
 * views collect every result before writing, so an error thrown by a query leaves the output
 * untouched. The statistics share one window expression and differ only in how they join items and
 * filter junk.
 */
#include "velka-ti/store/report.h"

#include <string>
#include <utility>
#include <vector>

#include "shared/core/table.h"
#include "shared/core/text.h"
#include "velka-ti/store/day_window.h"

namespace velka::store {

void list_items(db::Connection& conn, std::size_t limit, bool include_junk, std::ostream& out) {
  std::string sql =
      "SELECT source, title, author, published_at, country, confidence, item_url\n"
      "FROM items WHERE datetime(COALESCE(published_at, first_seen_at)) >= "
      "datetime('now','-14 days') ";
  // Each appended piece brings its own trailing space, which keeps the SQL valid with or without
  // the junk filter.
  if (!include_junk) sql += "AND is_junk=0 ";
  sql += "ORDER BY datetime(COALESCE(published_at, first_seen_at)) DESC LIMIT ?1";

  db::Statement st = conn.prepare(sql);
  st.bind(1, db::sql_limit(limit));
  // Every row is read before anything is printed, so a failing query prints
  // nothing; cells from feeds are made terminal-safe, never shortened.
  std::vector<std::vector<std::string>> rows;
  while (st.step()) {
    // The printed order differs from the SELECT order: title (1) comes before source (0), and
    // confidence (5) before country (4). Changing the column list means changing these indexes
    // too.
    auto cell = [&st](int col) { return text::for_terminal(st.column_view(col)); };
    rows.push_back({std::to_string(rows.size() + 1), cell(1), cell(0), cell(2), cell(3),
                    st.is_null(5) ? std::string("Medium") : cell(5), cell(4), cell(6)});
  }
  table::write(out, {"S.no", "Name", "Publisher", "Author", "Time", "Confidence", "Country", "URL"}, rows);
  out << '\n';
}

namespace {

// The window reads the number of days from ?1, so each query that uses it must bind days there;
// count_rules therefore takes its kind as ?2.
const std::string kWindow = day_window_sql(1);

std::int64_t count_rules(db::Connection& conn, const char* kind, std::int64_t days,
                         const std::string& joined_filter) {
  std::string sql = std::string("SELECT COUNT(*)\nFROM artifacts a\nJOIN items it ON a.item_id = it.id\n") +
                    "WHERE a.kind = ?2\nAND datetime(it.first_seen_at) >= " + kWindow + "\n" +
                    joined_filter;
  db::Statement st = conn.prepare(sql);
  st.bind(1, days).bind(2, kind);
  return st.step() ? st.column_int64(0) : 0;
}

}  // namespace

void show_stats(db::Connection& conn, std::int64_t days, bool include_junk, std::ostream& out) {
  check_day_window(days);
  // The articles query reads items without an alias, while the other queries join it as "it";
  // hence two spellings of the same filter.
  const std::string item_filter = include_junk ? "" : "AND is_junk=0";
  const std::string joined_filter = include_junk ? "" : "AND it.is_junk=0";

  db::Statement articles = conn.prepare("SELECT COUNT(*) FROM items\nWHERE datetime(first_seen_at) >= " +
                                        kWindow + "\n" + item_filter);
  articles.bind(1, days);
  std::int64_t article_count = articles.step() ? articles.column_int64(0) : 0;

  db::Statement by_type = conn.prepare(
      "SELECT i.type, COUNT(*)\nFROM iocs i\nJOIN items it ON i.item_id = it.id\n"
      "WHERE datetime(it.first_seen_at) >= " + kWindow + "\n" + joined_filter +
      "\nGROUP BY i.type\nORDER BY COUNT(*) DESC");
  by_type.bind(1, days);
  // The total is summed from the groups rather than queried, so it agrees with the lines printed
  // below it: 5 of one type and 3 of another give 8.
  std::vector<std::pair<std::string, std::int64_t>> types;
  std::int64_t ioc_total = 0;
  while (by_type.step()) {
    types.emplace_back(by_type.column_text(0), by_type.column_int64(1));
    ioc_total += types.back().second;
  }

  std::int64_t yara = count_rules(conn, "yara", days, joined_filter);
  std::int64_t snort = count_rules(conn, "snort", days, joined_filter);
  std::int64_t sigma = count_rules(conn, "sigma", days, joined_filter);

  out << "[+] TI Stats (last " << days << " days, by ingestion time)\n"
      << " - Articles ingested: " << article_count << '\n'
      << " - IOCs (from ingested articles): " << ioc_total << '\n';
  for (const auto& [type, count] : types) out << "    \u2022 " << type << ": " << count << '\n';
  out << " - YARA rules: " << yara << '\n'
      << " - SIGMA rules: " << sigma << '\n'
      << " - SNORT rules: " << snort << '\n';
}

}  // namespace velka::store
