#include "velka-ti/store/schema.h"

namespace velka::store {

const std::string_view kSchemaBatch = R"SQL(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
PRAGMA foreign_keys = ON;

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

CREATE TABLE IF NOT EXISTS tags (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL      -- actor, malware, cve, custom
);

CREATE TABLE IF NOT EXISTS item_tags (
  item_id INTEGER NOT NULL,
  tag_id INTEGER NOT NULL,
  UNIQUE(item_id, tag_id),
  FOREIGN KEY(item_id) REFERENCES items(id),
  FOREIGN KEY(tag_id) REFERENCES tags(id)
);
CREATE INDEX IF NOT EXISTS idx_item_tags_item ON item_tags(item_id);
CREATE INDEX IF NOT EXISTS idx_item_tags_tag ON item_tags(tag_id);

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

CREATE TABLE IF NOT EXISTS twitter_checkpoints (
  id INTEGER PRIMARY KEY,
  label TEXT NOT NULL UNIQUE,
  since_id TEXT
);

CREATE TABLE IF NOT EXISTS twitter_users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  user_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS item_techniques (
  item_id INTEGER NOT NULL,
  technique_id TEXT NOT NULL,
  technique_name TEXT NOT NULL,
  UNIQUE(item_id, technique_id),
  FOREIGN KEY(item_id) REFERENCES items(id)
);
CREATE INDEX IF NOT EXISTS idx_item_tech_item ON item_techniques(item_id);
CREATE INDEX IF NOT EXISTS idx_item_tech_tid ON item_techniques(technique_id);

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

CREATE TABLE IF NOT EXISTS item_cves (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  cve TEXT NOT NULL,
  PRIMARY KEY(item_id, cve)
);

CREATE TABLE IF NOT EXISTS item_malware (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  family TEXT NOT NULL,
  PRIMARY KEY(item_id, family)
);
CREATE INDEX IF NOT EXISTS idx_item_cves_cve ON item_cves(cve);
CREATE INDEX IF NOT EXISTS idx_item_malware_family ON item_malware(family);
CREATE INDEX IF NOT EXISTS idx_item_cves_item ON item_cves(item_id);
CREATE INDEX IF NOT EXISTS idx_item_malware_item ON item_malware(item_id);

CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL";

void apply_schema(db::Connection& conn) { conn.execute_batch(kSchemaBatch); }

db::Connection open_database(const std::string& path) { return db::Connection::open(path); }

}  // namespace velka::store
