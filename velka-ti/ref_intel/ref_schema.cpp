#include "velka-ti/ref_intel/ref_schema.h"

#include "velka-ti/ref_intel/pack_import.h"
#include "velka-ti/schema/tables.h"

namespace velka::ref_intel {

namespace {

// One batch in a fixed order: the tables, then the seeds, which fill only
// missing keys, so they never overwrite what an import wrote. It stops at
// its first failing statement and what ran before keeps its effect.
// Foreign keys go on first so the link tables are enforced on this
// connection.
const std::string& ref_schema_batch() {
  static const std::string batch =
      "PRAGMA foreign_keys = ON;\n" + schema::creating_sql(schema::Owner::kReferenceSchema) +
      "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('ref_schema_version', '1');\n"
      "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('actor_pack_version', 'none');\n"
      "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('mitre_pack_version', 'none');\n"
      "INSERT OR IGNORE INTO ref_metadata(key, value) VALUES('last_pack_imported_at', 'never');\n";
  return batch;
}

}  // namespace

void init_ref_schema(db::Connection& conn) { conn.execute_idempotent_batch(ref_schema_batch()); }

void set_ref_metadata(db::Connection& conn, const std::string& key, const std::string& value) {
  conn.execute(
      "INSERT INTO ref_metadata(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value);
}

std::int64_t upsert_ref_malware(db::Connection& conn, const std::string& family_name,
                                const std::optional<std::string>& malware_type,
                                const std::optional<std::string>& source_pack) {
  return RefMalwareUpsert(conn)(family_name, malware_type, source_pack);
}

// Plain replacements, not COALESCE: the latest pack's view of a family
// wins, also when it leaves a field out. No pack supplies a description.
RefMalwareUpsert::RefMalwareUpsert(db::Connection& conn)
    : upsert_(conn.prepare(
          "INSERT INTO ref_malware (family_name, description, malware_type, source_pack, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, CURRENT_TIMESTAMP) "
          "ON CONFLICT(family_name) DO UPDATE SET description = excluded.description, "
          "malware_type = excluded.malware_type, source_pack = excluded.source_pack, "
          "updated_at = CURRENT_TIMESTAMP")),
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
