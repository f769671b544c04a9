/*
 * Scans the stored items of a recent window and inserts the CVE and family tags found in their
 * text. The run has two phases: read_window copies the whole window into memory, then
 * backfill_tags scans each item and writes its rows in a single transaction. Both insert
 * statements share one lambda, which also keeps the count that is returned.
 */
#include "velka-ti/rules/backfill_tags.h"

#include <chrono>
#include <string>
#include <vector>

#include "shared/core/text.h"
#include "velka-ti/rules/tag_item_cves_malware.h"
#include "velka-ti/schema/tables.h"
#include "velka-ti/store/day_window.h"

namespace velka::rules {

const std::array<std::string_view, 26> kBackfillFamilies = {
    "Emotet",        "QakBot",          "IcedID",   "TrickBot",    "AsyncRAT", "Remcos", "AgentTesla",
    "FormBook",      "Vidar",           "Lumma",    "RedLine",     "SmokeLoader", "Cobalt Strike",
    "Raspberry Robin", "BlackCat",      "LockBit",  "Cl0p",        "Raccoon",  "Gootloader", "Ryuk",
    "Conti",         "Hive",            "Mirai",    "Quasar",      "Xworm",    "Snakekeylogger"};

namespace {

// The tag tables as the schema batch makes them, for a database that has
// not been through it.
std::string tag_tables_batch() {
  return "PRAGMA foreign_keys=ON;\nBEGIN;\n" + std::string(schema::table("item_cves").create) +
         std::string(schema::table("item_malware").create) + "COMMIT;";
}

struct WindowItem {
  std::int64_t id;
  std::string text;
};

std::vector<WindowItem> read_window(db::Connection& conn, const std::string& cutoff) {
  // A NULL is_junk counts as not junk, and NULL text columns read as empty.
  db::Statement st = conn.prepare(
      "SELECT id, IFNULL(title,''), IFNULL(summary,''), IFNULL(content,'') "
      "FROM items "
      "WHERE IFNULL(is_junk,0)=0 "
      "AND ( "
      "(published_at IS NOT NULL AND published_at >= ?1) OR "
      "(published_at IS NULL     AND first_seen_at >= ?1) "
      ")");
  st.bind(1, cutoff);
  std::vector<WindowItem> items;
  while (st.step()) {
    std::string text;
    // The line feeds keep fields apart for the matchers: a title ending in "CVE-2024-1234"
    // followed by a summary starting with "5" would otherwise read as CVE-2024-12345.
    text.append(st.column_view(1)).append("\n").append(st.column_view(2)).append("\n").append(st.column_view(3));
    // The matchers see valid text only; one bad byte must not hide the rest.
    if (!text::is_valid_utf8(text)) text = text::to_valid_utf8(text);
    items.push_back(WindowItem{st.column_int64(0), std::move(text)});
  }
  return items;
}

}  // namespace

void ensure_tag_tables(db::Connection& conn) { conn.execute_batch(tag_tables_batch()); }

std::int64_t backfill_tags(db::Connection& conn, std::int64_t days) {
  return backfill_tags(conn, days, timeutil::now());
}

std::int64_t backfill_tags(db::Connection& conn, std::int64_t days, timeutil::Instant now) {
  const std::vector<WindowItem> items = read_window(conn, store::window_cutoff(days, now));

  const FamilyMatchers families =
      compile_family_matchers({kBackfillFamilies.begin(), kBackfillFamilies.end()}, SuffixStem::kBackfill);

  std::int64_t count = 0;
  db::Transaction tx(conn);
  db::Statement add_cve = conn.prepare("INSERT OR IGNORE INTO item_cves(item_id, cve) VALUES (?1, UPPER(?2))");
  db::Statement add_family =
      conn.prepare("INSERT OR IGNORE INTO item_malware(item_id, family) VALUES (?1, ?2)");
  // SQLite refuses new bindings on a statement that has been stepped and not reset, hence the
  // reset first. changes() must be read straight after run(); an ignored row adds 0.
  auto insert = [&](db::Statement& st, std::int64_t id, std::string_view value) {
    st.reset();
    st.bind_all(id, value);
    st.run();
    count += conn.changes();
  };
  for (const WindowItem& item : items) {
    const TagMatches found = families.scan(item.text);
    for (const std::string& cve : found.cves) insert(add_cve, item.id, cve);
    // The scan reports listed families as indexes into `families`, so the stored name is the
    // listed spelling, not the article's.
    for (std::size_t i : found.families) insert(add_family, item.id, families[i].name);
    for (const std::string& family : found.suffixed) insert(add_family, item.id, family);
  }
  tx.commit();
  return count;
}

}  // namespace velka::rules
