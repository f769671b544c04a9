#include "velka-ti/ref_intel/ref_schema.h"

#include "velka-ti/ref_intel/pack_import.h"

namespace velka::ref_intel {

namespace {

// One batch in a fixed order; it stops at its first failing statement and
// what ran before keeps its effect. Foreign keys go on first so the link
// tables are enforced on this connection.
constexpr const char* kRefSchema = R"SQL(
PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS ref_actors (
  id INTEGER PRIMARY KEY,
  canonical_name TEXT NOT NULL UNIQUE,
  short_name TEXT,
  description TEXT,
  origin_country TEXT,
  motivation TEXT,
  first_seen TEXT,
  last_seen TEXT,
  active INTEGER NOT NULL DEFAULT 1,
  confidence TEXT,
  source_pack TEXT,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_ref_actors_name ON ref_actors(canonical_name);
CREATE INDEX IF NOT EXISTS idx_ref_actors_origin ON ref_actors(origin_country);

CREATE TABLE IF NOT EXISTS ref_actor_aliases (
  id INTEGER PRIMARY KEY,
  actor_id INTEGER NOT NULL REFERENCES ref_actors(id) ON DELETE CASCADE,
  alias TEXT NOT NULL,
  alias_norm TEXT NOT NULL,
  UNIQUE(actor_id, alias),
  UNIQUE(alias_norm)
);
CREATE INDEX IF NOT EXISTS idx_ref_actor_aliases_actor ON ref_actor_aliases(actor_id);
CREATE INDEX IF NOT EXISTS idx_ref_actor_aliases_norm ON ref_actor_aliases(alias_norm);

CREATE TABLE IF NOT EXISTS ref_techniques (
  technique_id TEXT PRIMARY KEY,
  technique_name TEXT NOT NULL,
  tactic TEXT,
  platform TEXT,
  description TEXT,
  source_pack TEXT,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_ref_techniques_name ON ref_techniques(technique_name);

CREATE TABLE IF NOT EXISTS ref_actor_techniques (
  actor_id INTEGER NOT NULL REFERENCES ref_actors(id) ON DELETE CASCADE,
  technique_id TEXT NOT NULL REFERENCES ref_techniques(technique_id) ON DELETE CASCADE,
  prevalence TEXT,
  confidence TEXT,
  note TEXT,
  source_pack TEXT,
  PRIMARY KEY(actor_id, technique_id)
);
CREATE INDEX IF NOT EXISTS idx_ref_actor_techniques_tid ON ref_actor_techniques(technique_id);

CREATE TABLE IF NOT EXISTS ref_malware (
  id INTEGER PRIMARY KEY,
  family_name TEXT NOT NULL UNIQUE,
  description TEXT,
  malware_type TEXT,
  source_pack TEXT,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS ref_actor_technique_procedures (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  actor_id INTEGER NOT NULL REFERENCES ref_actors(id) ON DELETE CASCADE,
  technique_id TEXT NOT NULL REFERENCES ref_techniques(technique_id) ON DELETE CASCADE,
  procedure_text TEXT NOT NULL,
  context_type TEXT,
  context_name TEXT,
  reference_name TEXT,
  reference_url TEXT,
  reference_external_id TEXT,
  source_pack TEXT,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_ref_actor_technique_procedures_unique
  ON ref_actor_technique_procedures(actor_id, technique_id, procedure_text);

CREATE INDEX IF NOT EXISTS idx_ref_malware_name ON ref_malware(family_name);

CREATE TABLE IF NOT EXISTS ref_actor_malware (
  actor_id INTEGER NOT NULL REFERENCES ref_actors(id) ON DELETE CASCADE,
  malware_id INTEGER NOT NULL REFERENCES ref_malware(id) ON DELETE CASCADE,
  confidence TEXT,
  note TEXT,
  source_pack TEXT,
  PRIMARY KEY(actor_id, malware_id)
);
CREATE INDEX IF NOT EXISTS idx_ref_actor_malware_malware ON ref_actor_malware(malware_id);

CREATE TABLE IF NOT EXISTS ref_sectors (
  id INTEGER PRIMARY KEY,
  sector_name TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS ref_actor_sectors (
  actor_id INTEGER NOT NULL REFERENCES ref_actors(id) ON DELETE CASCADE,
  sector_id INTEGER NOT NULL REFERENCES ref_sectors(id) ON DELETE CASCADE,
  confidence TEXT,
  note TEXT,
  source_pack TEXT,
  PRIMARY KEY(actor_id, sector_id)
);
CREATE INDEX IF NOT EXISTS idx_ref_actor_sectors_sector ON ref_actor_sectors(sector_id);

CREATE TABLE IF NOT EXISTS ref_metadata (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL";

// Seeds fill only missing keys, so they never overwrite what an import wrote.
constexpr const char* kSeeds[] = {
    "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('ref_schema_version', '1')",
    "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('actor_pack_version', 'none')",
    "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('mitre_pack_version', 'none')",
    "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('last_pack_imported_at', 'never')",
};

}  // namespace

void init_ref_schema(db::Connection& conn) {
  conn.execute_batch(kRefSchema);
  for (const char* seed : kSeeds) conn.execute(seed);
}

void set_ref_metadata(db::Connection& conn, const std::string& key, const std::string& value) {
  conn.execute(
      "INSERT INTO ref_metadata(key, value) VALUES(?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value WHERE ref_metadata.value IS NOT excluded.value",
      key, value);
}

std::int64_t upsert_ref_malware(db::Connection& conn, const std::string& family_name,
                                const std::optional<std::string>& malware_type,
                                const std::optional<std::string>& source_pack) {
  return RefMalwareUpsert(conn)(family_name, malware_type, source_pack);
}

// Plain replacements, not COALESCE: the latest pack's view of a family
// wins, also when it leaves a field out. No pack supplies a description.
// A row that already holds these values is left alone, updated_at included,
// so that a start over unchanged packs writes nothing.
RefMalwareUpsert::RefMalwareUpsert(db::Connection& conn)
    : upsert_(conn.prepare(
          "INSERT INTO ref_malware (family_name, description, malware_type, source_pack, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, CURRENT_TIMESTAMP) "
          "ON CONFLICT(family_name) DO UPDATE SET description = excluded.description, "
          "malware_type = excluded.malware_type, source_pack = excluded.source_pack, "
          "updated_at = CURRENT_TIMESTAMP "
          "WHERE ref_malware.description IS NOT excluded.description "
          "OR ref_malware.malware_type IS NOT excluded.malware_type "
          "OR ref_malware.source_pack IS NOT excluded.source_pack")),
      select_id_(conn.prepare("SELECT id FROM ref_malware WHERE family_name = ?1")) {}

std::int64_t RefMalwareUpsert::operator()(const std::string& family_name,
                                          const std::optional<std::string>& malware_type,
                                          const std::optional<std::string>& source_pack) {
  upsert_.reset();
  upsert_.bind_all(family_name, nullptr, malware_type, source_pack);
  upsert_.run();
  std::optional<std::int64_t> id = find(family_name);
  if (!id) throw Error("ref_malware row missing after upsert: " + family_name);
  return *id;
}

std::optional<std::int64_t> RefMalwareUpsert::find(const std::string& family_name) {
  return detail::find_id(select_id_, family_name);
}

}  // namespace velka::ref_intel
