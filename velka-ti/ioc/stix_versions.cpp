#include "velka-ti/ioc/stix_versions.h"

#include <string>

#include "velka-ti/schema/iocs_writes.h"
#include "velka-ti/schema/tables.h"

namespace velka::ioc {

namespace {

const std::string kTypes(kCuratedTypesSql);

// SQLite's clock, in the STIX form.
const std::string kNow = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
const std::string kNextAdded(schema::kNextDateAddedSql);

// The earliest stored time of a value of a type.
std::string earliest_stored(const std::string& value, const std::string& type) {
  return "(SELECT MIN(strftime('%Y-%m-%dT%H:%M:%fZ', COALESCE(i.ingested_at, i.first_seen_at))) FROM iocs i"
         " WHERE i.value = " +
         value + " AND i.type = " + type + ")";
}

// What an enrichment row written or changed means for its indicator: a
// qualifying row whose hits, score or first sighting differ from the ones
// recorded is a new version; a row that does not qualify (any more) is
// recorded, so that qualifying again is a change.
const std::string kOnEnrichment =
    "INSERT INTO curated_indicators (ioc, ioc_type, vt_hits, vt_score, first_seen, created_at, modified_at,"
    " added_at, stored)\n"
    " SELECT NEW.ioc, NEW.ioc_type, NEW.vt_hits, NEW.vt_score, NEW.first_seen,"
    " MIN(COALESCE(" + earliest_stored("NEW.ioc", "NEW.ioc_type") + ", n.t), n.t), n.t, n.t,"
    " EXISTS (SELECT 1 FROM iocs i WHERE i.value = NEW.ioc AND i.type = NEW.ioc_type)\n"
    " FROM (SELECT " + kNextAdded + " AS t) n WHERE NEW.vt_hits > 2\n"
    " ON CONFLICT (ioc, ioc_type) DO UPDATE SET vt_hits = excluded.vt_hits, vt_score = excluded.vt_score,"
    " first_seen = excluded.first_seen, modified_at = excluded.modified_at, added_at = excluded.added_at\n"
    " WHERE curated_indicators.vt_hits IS NOT excluded.vt_hits"
    " OR curated_indicators.vt_score IS NOT excluded.vt_score"
    " OR curated_indicators.first_seen IS NOT excluded.first_seen;\n"
    " UPDATE curated_indicators SET vt_hits = NEW.vt_hits"
    " WHERE ioc = NEW.ioc AND ioc_type = NEW.ioc_type AND NOT COALESCE(NEW.vt_hits > 2, 0);\n";

const std::string kTriggers =
    "CREATE TRIGGER IF NOT EXISTS curated_indicators_enriched AFTER INSERT ON ioc_enrichment\n"
    "WHEN NEW.ioc_type IN " + kTypes + "\nBEGIN\n" + kOnEnrichment + "END;\n"
    "CREATE TRIGGER IF NOT EXISTS curated_indicators_reenriched"
    " AFTER UPDATE OF vt_hits, vt_score, first_seen ON ioc_enrichment\n"
    "WHEN NEW.ioc_type IN " + kTypes + "\nBEGIN\n" + kOnEnrichment + "END;\n"
    "CREATE TRIGGER IF NOT EXISTS curated_indicators_unenriched AFTER DELETE ON ioc_enrichment\n"
    "WHEN OLD.ioc_type IN " + kTypes + "\nBEGIN\n"
    " UPDATE curated_indicators SET vt_hits = NULL WHERE ioc = OLD.ioc AND ioc_type = OLD.ioc_type;\n"
    "END;\n"
    // Kept by triggers in the databases of an earlier build: the writes of
    // `iocs` keep their marks now (velka-ti/schema/iocs_writes.h).
    "DROP TRIGGER IF EXISTS curated_indicators_stored;\n"
    "DROP TRIGGER IF EXISTS curated_indicators_gone;\n";

// Complete: the table, its two indexes and the three triggers there, and
// none of the triggers on `iocs` of an earlier build.
constexpr const char* kComplete =
    "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'curated_indicators')"
    " OR (type = 'index' AND name IN ('idx_curated_indicators_added', 'idx_curated_indicators_unstored'))"
    " OR (type = 'trigger' AND name IN ('curated_indicators_enriched', 'curated_indicators_reenriched',"
    " 'curated_indicators_unenriched'))) = 6"
    " AND NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'trigger'"
    " AND name IN ('curated_indicators_stored', 'curated_indicators_gone'))";

// The rows of qualifying indicators without one, their times taken from
// what is stored: created the earliest stored time of the value (else its
// enrichment time, else now), modified and added the later of that and the
// enrichment time.
const std::string kFill =
    "INSERT OR IGNORE INTO curated_indicators (ioc, ioc_type, vt_hits, vt_score, first_seen, created_at,"
    " modified_at, added_at, stored)\n"
    " SELECT ioc, ioc_type, vt_hits, vt_score, first_seen, created, MAX(created, enriched), MAX(created, enriched),"
    " EXISTS (SELECT 1 FROM iocs i WHERE i.value = ioc AND i.type = ioc_type)"
    " FROM (SELECT e.id, e.ioc, e.ioc_type, e.vt_hits, e.vt_score, e.first_seen,"
    " COALESCE(" + earliest_stored("e.ioc", "e.ioc_type") + ", strftime('%Y-%m-%dT%H:%M:%fZ', e.enriched_at), " +
    kNow + ") AS created,"
    " COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', e.enriched_at), '') AS enriched"
    " FROM ioc_enrichment e WHERE e.vt_hits > 2 AND e.ioc_type IN " + kTypes +
    " AND NOT EXISTS (SELECT 1 FROM curated_indicators c WHERE c.ioc = e.ioc AND c.ioc_type = e.ioc_type))"
    " ORDER BY MAX(created, enriched), id";

bool complete(db::Connection& conn) {
  db::Statement st = conn.prepare(kComplete);
  return st.step() && st.read_int(0) == 1;
}

}  // namespace

void prepare_indicator_versions(db::Connection& conn) {
  if (complete(conn)) return;
  db::Transaction tx(conn, db::Transaction::Mode::kImmediate);
  bool had_table = false;
  {
    db::Statement st = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'curated_indicators'");
    had_table = st.step();
  }
  conn.execute_batch(std::string(schema::table("curated_indicators").create) + kTriggers);
  if (!had_table) conn.execute_batch(kFill);
  tx.commit();
}

void fill_indicator_versions(db::Connection& conn) { conn.execute_batch(kFill); }

}  // namespace velka::ioc
