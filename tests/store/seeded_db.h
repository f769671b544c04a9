/*
 * Builds test databases through the store's own open and schema functions, then fills them with
 * plain INSERT statements. An item has to go in first, because insert_item returns the row id that
 * insert_ioc and insert_artifact store as item_id. Tests read the outcome back with count and
 * rows, which run the SQL text they are given.
 */
#pragma once
// A database with the full schema and helpers to seed items relative to now.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/time.h"
#include "velka-ti/store/schema.h"

namespace velka::test {

// RFC 3339 text of now minus `days` days (fractions allowed).
inline std::string days_ago(double days) {
  // The ratio makes one unit a day, so 0.5 becomes 43200 seconds in nanoseconds. A negative count
  // gives a time in the future.
  auto offset = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::ratio<86400>>(days));
  return timeutil::to_rfc3339(timeutil::now() - offset);
}

// Tests fill this with designated initializers, which must follow the order of the fields. An
// optional left empty is stored as NULL; title has a default, so an untitled item needs an
// explicit nullopt.
struct ItemSeed {
  std::string url;
  std::optional<std::string> published_at;
  std::optional<std::string> first_seen_at;
  std::optional<std::string> title = std::string("Title");
  std::string source = "Example Source";
  std::optional<std::string> author;
  std::optional<std::string> country;
  std::optional<std::string> confidence;
  std::optional<std::string> summary;
  int is_junk = 0;
};

inline std::int64_t insert_item(db::Connection& conn, const ItemSeed& s) {
  conn.execute(
      "INSERT INTO items(source, source_url, item_url, title, author, published_at, first_seen_at,"
      " is_junk, country, confidence, content, summary) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,'',?11)",
      s.source, std::string("https://feed.example/rss"), s.url, s.title, s.author, s.published_at,
      s.first_seen_at, static_cast<std::int64_t>(s.is_junk), s.country, s.confidence, s.summary);
  // Has to be read before the next insert on this connection changes it.
  return conn.last_insert_rowid();
}

inline void insert_ioc(db::Connection& conn, std::int64_t item_id, const std::string& type,
                       const std::string& value) {
  // datetime('now') gives UTC as "YYYY-MM-DD HH:MM:SS", not the RFC 3339 form of days_ago.
  conn.execute("INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1,?2,?3,datetime('now'))",
               item_id, type, value);
}

inline void insert_artifact(db::Connection& conn, std::int64_t item_id, const std::string& kind,
                            const std::string& name, const std::string& content) {
  conn.execute("INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1,?2,?3,?4)", item_id,
               kind, name, content);
}

inline std::int64_t count(db::Connection& conn, const std::string& sql) {
  db::Statement st = conn.prepare(sql);
  // -1 means that the query gave no row, which keeps it apart from a count of 0.
  return st.step() ? st.column_int64(0) : -1;
}

// Every row of `sql`, its columns joined by " | " (NULL for NULL).
inline std::vector<std::string> rows(db::Connection& conn, const std::string& sql) {
  db::Statement st = conn.prepare(sql);
  std::vector<std::string> out;
  while (st.step()) {
    std::string line;
    for (int i = 0; i < st.column_count(); ++i) {
      if (i) line += " | ";
      line += st.is_null(i) ? "NULL" : st.column_text(i);
    }
    out.push_back(line);
  }
  return out;
}

inline db::Connection open_seeded(const std::string& path) {
  db::Connection conn = store::open_database(path);
  store::apply_schema(conn);
  return conn;
}

}  // namespace velka::test
