/*
 * Keeps the database layout as one constant list of table rows and serves it whole, by name, or as
 * the joined SQL of one owner. create_tables goes from an owner through creating_sql to the
 * connection, so creating a table and looking it up read the same rows. Nothing here changes the
 * list at run time, so the functions can be called in any order. List order matters within one
 * owner because it becomes the order of execution: the item_malware text indexes item_cves, and
 * the ref_actor_technique_procedures text indexes ref_malware, so both indexed tables have to come
 * earlier.
 */
#include "velka-ti/schema/tables.h"

namespace velka::schema {

namespace {

// The fixed order of the schema batch and of the reference schema puts the
// indexes of item_cves after item_malware, and the index of ref_malware
// after the procedures: those indexes go with the later table.
constexpr Table kTables[] = {
    {"items", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS items (
  id INTEGER PRIMARY KEY,
  source TEXT NOT NULL,
  source_url TEXT NOT NULL,
  item_url TEXT NOT NULL UNIQUE,
  title TEXT,
  author TEXT,
  ingested_at TEXT,
  published_at TEXT,      -- ISO8601 UTC
  first_seen_at TEXT,     -- ISO8601 UTC
  is_junk INTEGER DEFAULT 0,
  country TEXT,
  confidence TEXT,
  content TEXT,
  summary TEXT
);
CREATE INDEX IF NOT EXISTS idx_pub ON items(published_at);
CREATE INDEX IF NOT EXISTS idx_first ON items(first_seen_at);
CREATE INDEX IF NOT EXISTS idx_junk ON items(is_junk);
CREATE UNIQUE INDEX IF NOT EXISTS idx_items_url ON items(item_url);
)SQL"},
    {"iocs", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS iocs (
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL,
  type TEXT NOT NULL,     -- domain, ip, url, md5, sha1, sha256, email, cve
  value TEXT NOT NULL,
  first_seen_at TEXT,
  ingested_at TEXT,
  UNIQUE(item_id, type, value),
  FOREIGN KEY(item_id) REFERENCES items(id)
);
CREATE INDEX IF NOT EXISTS idx_iocs_type ON iocs(type);
CREATE INDEX IF NOT EXISTS idx_iocs_value ON iocs(value);
CREATE INDEX IF NOT EXISTS idx_iocs_item ON iocs(item_id);
)SQL"},
    {"tags", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL      -- actor, malware, cve, custom
);
)SQL"},
    {"item_tags", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS item_tags (
  item_id INTEGER NOT NULL,
  tag_id INTEGER NOT NULL,
  UNIQUE(item_id, tag_id),
  FOREIGN KEY(item_id) REFERENCES items(id),
  FOREIGN KEY(tag_id) REFERENCES tags(id)
);
CREATE INDEX IF NOT EXISTS idx_item_tags_item ON item_tags(item_id);
CREATE INDEX IF NOT EXISTS idx_item_tags_tag ON item_tags(tag_id);
)SQL"},
    {"artifacts", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS artifacts (
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL,
  kind TEXT NOT NULL,     -- yara, sigma, snort, suricata, kql, splunk, other
  name TEXT,
  content TEXT NOT NULL,
  UNIQUE(item_id, kind, content),
  FOREIGN KEY(item_id) REFERENCES items(id)
);
CREATE INDEX IF NOT EXISTS idx_artifacts_item ON artifacts(item_id);
CREATE INDEX IF NOT EXISTS idx_artifacts_kind ON artifacts(kind);
)SQL"},
    {"twitter_checkpoints", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS twitter_checkpoints (
  id INTEGER PRIMARY KEY,
  label TEXT NOT NULL UNIQUE,
  since_id TEXT
);
)SQL"},
    {"twitter_users", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS twitter_users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL
);
)SQL"},
    {"item_techniques", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS item_techniques (
  item_id INTEGER NOT NULL,
  technique_id TEXT NOT NULL,
  technique_name TEXT NOT NULL,
  UNIQUE(item_id, technique_id),
  FOREIGN KEY(item_id) REFERENCES items(id)
);
CREATE INDEX IF NOT EXISTS idx_item_tech_item ON item_techniques(item_id);
CREATE INDEX IF NOT EXISTS idx_item_tech_tid ON item_techniques(technique_id);
)SQL"},
    {"ioc_enrichment", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS ioc_enrichment (
  id INTEGER PRIMARY KEY,
  ioc TEXT NOT NULL,
  ioc_type TEXT NOT NULL,
  vt_score INTEGER,
  vt_hits INTEGER,
  anyrun_tags TEXT,
  hybrid_tags TEXT,
  urlhaus_hit INTEGER,
  urlhaus_tags TEXT,
  first_seen TEXT,
  last_seen TEXT,
  enriched_at TEXT,
  UNIQUE(ioc, ioc_type)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_ioc_enrichment_ioc_type ON ioc_enrichment(ioc, ioc_type);
)SQL"},
    {"item_cves", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS item_cves (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  cve TEXT NOT NULL,
  PRIMARY KEY(item_id, cve)
);
)SQL"},
    {"item_malware", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS item_malware (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  family TEXT NOT NULL,
  PRIMARY KEY(item_id, family)
);
CREATE INDEX IF NOT EXISTS idx_item_cves_cve ON item_cves(cve);
CREATE INDEX IF NOT EXISTS idx_item_malware_family ON item_malware(family);
CREATE INDEX IF NOT EXISTS idx_item_cves_item ON item_cves(item_id);
CREATE INDEX IF NOT EXISTS idx_item_malware_item ON item_malware(item_id);
)SQL"},
    {"app_settings", Owner::kSchemaBatch, R"SQL(
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL"},
    // added_at: when this system stored the object, its date added in the
    // TAXII collection (a STIX timestamp); a table of an older pull gets the
    // column and its rows a date from velka-ti/taxii/taxii_pull.cpp.
    {"stix_objects", Owner::kTaxiiPull, R"SQL(
CREATE TABLE IF NOT EXISTS stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT, added_at TEXT);
CREATE INDEX IF NOT EXISTS idx_stix_objects_added ON stix_objects(type, added_at);
)SQL"},
    // The STIX times of the curated indicators and whether they are in the
    // curated collection, kept by triggers on ioc_enrichment
    // (velka-ti/ioc/stix_versions.h) and by the writes of iocs
    // (velka-ti/schema/iocs_writes.h); dropped with those tables.
    {"curated_indicators", Owner::kIndicatorVersions, R"SQL(
CREATE TABLE IF NOT EXISTS curated_indicators (
  id INTEGER PRIMARY KEY,
  ioc TEXT NOT NULL,
  ioc_type TEXT NOT NULL,
  vt_hits INTEGER,
  vt_score INTEGER,
  first_seen TEXT,
  created_at TEXT NOT NULL,
  modified_at TEXT NOT NULL,
  added_at TEXT NOT NULL,
  stored INTEGER NOT NULL,
  UNIQUE(ioc, ioc_type)
);
CREATE INDEX IF NOT EXISTS idx_curated_indicators_added ON curated_indicators(added_at);
CREATE INDEX IF NOT EXISTS idx_curated_indicators_unstored ON curated_indicators(ioc, ioc_type) WHERE stored = 0;
)SQL"},
    {"ref_actors", Owner::kReferenceSchema, R"SQL(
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
)SQL"},
    {"ref_actor_aliases", Owner::kReferenceSchema, R"SQL(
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
)SQL"},
    {"ref_techniques", Owner::kReferenceSchema, R"SQL(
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
)SQL"},
    {"ref_actor_techniques", Owner::kReferenceSchema, R"SQL(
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
)SQL"},
    {"ref_malware", Owner::kReferenceSchema, R"SQL(
CREATE TABLE IF NOT EXISTS ref_malware (
  id INTEGER PRIMARY KEY,
  family_name TEXT NOT NULL UNIQUE,
  description TEXT,
  malware_type TEXT,
  source_pack TEXT,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT DEFAULT CURRENT_TIMESTAMP
);
)SQL"},
    {"ref_actor_technique_procedures", Owner::kReferenceSchema, R"SQL(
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
)SQL"},
    {"ref_actor_malware", Owner::kReferenceSchema, R"SQL(
CREATE TABLE IF NOT EXISTS ref_actor_malware (
  actor_id INTEGER NOT NULL REFERENCES ref_actors(id) ON DELETE CASCADE,
  malware_id INTEGER NOT NULL REFERENCES ref_malware(id) ON DELETE CASCADE,
  confidence TEXT,
  note TEXT,
  source_pack TEXT,
  PRIMARY KEY(actor_id, malware_id)
);
CREATE INDEX IF NOT EXISTS idx_ref_actor_malware_malware ON ref_actor_malware(malware_id);
)SQL"},
    {"ref_sectors", Owner::kReferenceSchema, R"SQL(
CREATE TABLE IF NOT EXISTS ref_sectors (
  id INTEGER PRIMARY KEY,
  sector_name TEXT NOT NULL UNIQUE
);
)SQL"},
    {"ref_actor_sectors", Owner::kReferenceSchema, R"SQL(
CREATE TABLE IF NOT EXISTS ref_actor_sectors (
  actor_id INTEGER NOT NULL REFERENCES ref_actors(id) ON DELETE CASCADE,
  sector_id INTEGER NOT NULL REFERENCES ref_sectors(id) ON DELETE CASCADE,
  confidence TEXT,
  note TEXT,
  source_pack TEXT,
  PRIMARY KEY(actor_id, sector_id)
);
CREATE INDEX IF NOT EXISTS idx_ref_actor_sectors_sector ON ref_actor_sectors(sector_id);
)SQL"},
    {"ref_metadata", Owner::kReferenceSchema, R"SQL(
CREATE TABLE IF NOT EXISTS ref_metadata (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL"},
    // One row: the digests and printed lines of the last complete import
    // (velka-ti/ref_intel/pack_fingerprint.h).
    {"pack_import_state", Owner::kPackImports, R"SQL(
CREATE TABLE IF NOT EXISTS pack_import_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  packs TEXT NOT NULL,
  tables TEXT NOT NULL,
  lines TEXT NOT NULL
);
)SQL"},
    // Tried indicators that a provider still owes a definite answer: they
    // stay candidates, but behind those never tried, least recently tried
    // first, so a set of indicators that always fail cannot fill every
    // batch. The id grows with every attempt (a replaced row gets a new one)
    // and orders them.
    {"ioc_enrichment_attempts", Owner::kEnrichment, R"SQL(
CREATE TABLE IF NOT EXISTS ioc_enrichment_attempts (
  id INTEGER PRIMARY KEY,
  ioc TEXT NOT NULL,
  ioc_type TEXT NOT NULL,
  attempted_at TEXT NOT NULL,
  UNIQUE(ioc, ioc_type)
);
)SQL"},
    // The definite answers of such an indicator, by the provider's place in
    // the run's list (0 VirusTotal, 1 URLhaus), kept as JSON until its row
    // is written.
    {"ioc_enrichment_answers", Owner::kEnrichment, R"SQL(
CREATE TABLE IF NOT EXISTS ioc_enrichment_answers (
  ioc TEXT NOT NULL,
  ioc_type TEXT NOT NULL,
  source INTEGER NOT NULL,
  answer TEXT NOT NULL,
  answered_at TEXT NOT NULL,
  PRIMARY KEY (ioc, ioc_type, source)
);
)SQL"},
};

}  // namespace

// The span views the constant array itself, without a copy, so it and the string views in its rows
// stay valid for the whole run. A row added to the array shows up here with no length to update,
// since the span takes its size from the array type.
std::span<const Table> tables() { return kTables; }

// Walks the list from the front and returns the matching row itself, so a caller may keep the
// reference after the call. An unlisted name ends in the exception after the loop, not in an empty
// row, so callers have no missing case to test. Names have to stay unique in the list: with a
// duplicate the earlier row would win here, while creating_sql would still append both texts if
// their owner is the same.
const Table& table(std::string_view name) {
  // The loop variable has to be a reference into the array. With a copy, the return below would
  // hand out a reference to a local that is gone once the function ends.
  for (const Table& t : kTables) {
    // Compares bytes, so case counts: "iocs" finds its row but "IOCS" throws, although SQLite
    // treats both as the same table name. Callers need the spelling used in the list.
    if (t.name == name) return t;
  }
  // The name is copied into a std::string because the message is joined with +, which does not
  // take a string_view next to a string. An empty name ends up here too, since no row has one.
  throw Error("no table " + std::string(name) + " in the list of tables");
}

// For Owner::kEnrichment this gives the text of ioc_enrichment_attempts followed by that of
// ioc_enrichment_answers; for Owner::kPackImports just that of pack_import_state. An owner without
// rows would give an empty string, not an error. A table and an index on it that sits in another
// row should keep the same owner: if item_cves moved to an owner that runs later, the schema batch
// would fail at idx_item_cves_cve on a new database. Foreign keys are no such tie, as SQLite
// accepts a reference to a table that does not exist yet.
std::string creating_sql(Owner owner) {
  std::string sql;
  // Goes through the full list instead of stopping at the first row of another owner, so the rows
  // of one owner need not be neighbours. Their order relative to each other is what counts.
  for (const Table& t : kTables) {
    // The texts are joined without a separator, so a row's text has to end its last statement with
    // a semicolon; otherwise it would run into the next CREATE as a syntax error. The line breaks
    // inside matter as well: some columns carry SQL comments that run to the end of the line, and
    // folding the text onto one line would swallow the columns after them.
    if (t.owner == owner) sql.append(t.create);
  }
  return sql;
}

// IF NOT EXISTS goes by name alone. On an existing database a column added to the list does not
// reach its table, and an index redefined under its old name keeps the old definition; both need a
// step of their own. An index under a new name is added to an old table on the next run, but
// SQLite reports an error if it names a column the table lacks. So a stix_objects table without
// added_at must get that column before this runs for Owner::kTaxiiPull, because
// idx_stix_objects_added uses it.
void create_tables(db::Connection& conn, Owner owner) { conn.execute_idempotent_batch(creating_sql(owner)); }

}  // namespace velka::schema
