#include "velka-ti/store/maintenance.h"

#include <chrono>
#include <string>

namespace velka::store {

namespace {

constexpr const char* kOldItem = "datetime(COALESCE(published_at, first_seen_at)) < datetime(?1)";

}  // namespace

void apply_retention(db::Connection& conn, timeutil::Instant now) {
  const std::string junk_cutoff = timeutil::to_rfc3339(now - std::chrono::seconds(604800));
  const std::string delete_cutoff = timeutil::to_rfc3339(now - std::chrono::seconds(2592000));
  const std::string old_ids = std::string("SELECT id FROM items WHERE ") + kOldItem;

  db::Transaction tx(conn);
  conn.execute(std::string("UPDATE items\nSET is_junk=1\nWHERE is_junk=0\nAND ") + kOldItem,
               junk_cutoff);
  for (const char* table : {"iocs", "item_tags", "artifacts", "item_techniques"}) {
    conn.execute(std::string("DELETE FROM ") + table + " WHERE item_id IN (" + old_ids + ")",
                 delete_cutoff);
  }
  conn.execute(std::string("DELETE FROM items\nWHERE ") + kOldItem, delete_cutoff);
  tx.commit();
}

void reset_database(db::Connection& conn) {
  conn.execute_batch(R"SQL(
PRAGMA foreign_keys=OFF;
DROP TABLE IF EXISTS iocs;
DROP TABLE IF EXISTS items;
DROP TABLE IF EXISTS tags;
DROP TABLE IF EXISTS item_tags;
DROP TABLE IF EXISTS artifacts;
DROP TABLE IF EXISTS twitter_checkpoints;
DROP TABLE IF EXISTS twitter_users;
DROP TABLE IF EXISTS item_techniques;
DROP TABLE IF EXISTS ioc_enrichment;
DROP TABLE IF EXISTS item_cves;
DROP TABLE IF EXISTS item_malware;
DROP TABLE IF EXISTS app_settings;
DROP TABLE IF EXISTS stix_objects;
DROP TABLE IF EXISTS ref_actors;
DROP TABLE IF EXISTS ref_actor_aliases;
DROP TABLE IF EXISTS ref_techniques;
DROP TABLE IF EXISTS ref_actor_techniques;
DROP TABLE IF EXISTS ref_malware;
DROP TABLE IF EXISTS ref_actor_technique_procedures;
DROP TABLE IF EXISTS ref_actor_malware;
DROP TABLE IF EXISTS ref_sectors;
DROP TABLE IF EXISTS ref_actor_sectors;
DROP TABLE IF EXISTS ref_metadata;
DROP TABLE IF EXISTS pack_import_state;
DROP TABLE IF EXISTS ioc_enrichment_attempts;
DROP TABLE IF EXISTS ioc_enrichment_answers;
VACUUM;
PRAGMA foreign_keys=ON;
)SQL");
}

}  // namespace velka::store
