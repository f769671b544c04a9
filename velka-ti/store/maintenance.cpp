/*
 * Ages items in two steps, junk first and deletion later, and can also drop the whole schema.
 */
#include "velka-ti/store/maintenance.h"

#include <chrono>
#include <string>

#include "velka-ti/schema/iocs_writes.h"
#include "velka-ti/schema/tables.h"

namespace velka::store {

namespace {

// An item without a publication date is aged by first_seen_at. A date SQLite cannot parse gives
// NULL, so such an item is neither marked nor deleted.
constexpr const char* kOldItem = "datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)";

}  // namespace

void apply_retention(db::Connection& conn, timeutil::Instant now) {
  const std::string junk_cutoff = timeutil::to_rfc3339(now - std::chrono::seconds(604800));
  const std::string delete_cutoff = timeutil::to_rfc3339(now - std::chrono::seconds(2592000));
  const std::string old_ids = std::string("SELECT id FROM items WHERE ") + kOldItem;

  db::Transaction tx(conn);
  conn.execute(std::string("UPDATE items\nSET is_junk=1\nWHERE is_junk=0\nAND ") + kOldItem,
               junk_cutoff);
  // Dependent rows go first: the subquery finds them through the items rows that the last DELETE
  // removes.
  for (const char* table : {"iocs", "item_tags", "artifacts", "item_techniques"}) {
    conn.execute(std::string("DELETE FROM ") + table + " WHERE item_id IN (" + old_ids + ")",
                 delete_cutoff);
  }
  conn.execute(std::string("DELETE FROM items\nWHERE ") + kOldItem, delete_cutoff);
  schema::note_iocs_deleted(conn);
  tx.commit();
}

void reset_database(db::Connection& conn) {
  // The indicators first, then the items and every other table listed.
  std::string batch = "PRAGMA foreign_keys=OFF;\nDROP TABLE IF EXISTS iocs;\n";
  // Foreign keys are off during the drops, so the order of this list does not matter.
  for (const schema::Table& t : schema::tables()) {
    if (t.name != "iocs") batch.append("DROP TABLE IF EXISTS ").append(t.name).append(";\n");
  }
  batch += "VACUUM;\nPRAGMA foreign_keys=ON;\n";
  conn.execute_batch(batch);
}

}  // namespace velka::store
