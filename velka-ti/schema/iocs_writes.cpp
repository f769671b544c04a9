#include "velka-ti/schema/iocs_writes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velka::schema {

namespace {

bool has_curated_indicators(db::Connection& conn) {
  db::Statement& st =
      conn.cached("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'curated_indicators'");
  const bool found = st.step();
  st.reset();
  return found;
}

// The unstored curated indicators, counted along their partial index up
// to `limit`.
std::int64_t unstored_count(db::Connection& conn, std::int64_t limit) {
  db::Statement& st =
      conn.cached("SELECT COUNT(*) FROM (SELECT 1 FROM curated_indicators WHERE stored = 0 LIMIT ?1)");
  st.bind(1, limit);
  st.step();
  const std::int64_t n = st.read_int(0);
  st.reset();
  return n;
}

// The unstored curated indicators with a row in `iocs`, found from the
// few unstored ones, walked along their partial index, each looked up
// along the value index of `iocs`...
constexpr const char* kReturnedOfUnstored =
    "SELECT c.id FROM curated_indicators c WHERE c.stored = 0"
    " AND EXISTS (SELECT 1 FROM iocs i WHERE i.value = c.ioc AND i.type = c.ioc_type)";
// ... or from the few newest rows of `iocs`, each looked up in the curated
// ones. Row ids of `iocs` grow with every insert, so the rows of the
// transaction are the newest ?1. (No ORDER BY in either: SQLite would walk
// the whole table in row order instead of the index.)
constexpr const char* kReturnedOfNewest =
    "SELECT c.id FROM iocs i CROSS JOIN curated_indicators c"
    " WHERE i.id > (SELECT MAX(id) FROM iocs) - ?1 AND c.ioc = i.value AND c.ioc_type = i.type AND c.stored = 0";

const std::string kRejoin = "UPDATE curated_indicators SET stored = 1, added_at = CASE WHEN vt_hits > 2 THEN " +
                            std::string(kNextDateAddedSql) + " ELSE added_at END WHERE id = ?1";

}  // namespace

void note_iocs_inserted(db::Connection& conn, std::int64_t inserted) {
  if (inserted <= 0 || !has_curated_indicators(conn)) return;
  const std::int64_t unstored = unstored_count(conn, inserted + 1);
  if (unstored == 0) return;
  std::vector<std::int64_t> returned;
  {
    db::Statement st = conn.prepare(unstored <= inserted ? kReturnedOfUnstored : kReturnedOfNewest);
    if (unstored > inserted) st.bind(1, inserted);
    while (st.step()) returned.push_back(st.read_int(0));
  }
  std::sort(returned.begin(), returned.end());
  returned.erase(std::unique(returned.begin(), returned.end()), returned.end());
  // One at a time, in the order of their rows: each takes a date added
  // after the one before.
  db::Statement rejoin = conn.prepare(kRejoin);
  for (const std::int64_t id : returned) {
    rejoin.bind(1, id);
    rejoin.run();
    rejoin.reset();
  }
}

void note_iocs_deleted(db::Connection& conn) {
  if (!has_curated_indicators(conn)) return;
  conn.execute(
      "UPDATE curated_indicators SET stored = 0 WHERE stored = 1"
      " AND NOT EXISTS (SELECT 1 FROM iocs i WHERE i.value = curated_indicators.ioc"
      " AND i.type = curated_indicators.ioc_type)");
}

}  // namespace velka::schema
