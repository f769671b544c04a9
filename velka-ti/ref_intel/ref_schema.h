#pragma once
// The reference tables (actors, aliases, techniques, malware families,
// sectors, their links and procedures) and the key/value table ref_metadata.
// The desktop program reads these names and columns, so they are fixed.
//
// None of these functions opens a transaction: each statement commits on
// its own. Failures throw velka::db::DbError with SQLite's message.
#include <cstdint>
#include <optional>
#include <string>

#include "shared/core/db.h"

namespace velka::ref_intel {

// Creates the reference tables and indexes when missing (existing ones are
// left as they are), then seeds ref_metadata: ref_schema_version "1",
// actor_pack_version "none", mitre_pack_version "none",
// last_pack_imported_at "never". A key already present keeps its value.
// Also turns foreign keys on for the connection.
void init_ref_schema(db::Connection& conn);

// Stores key -> value in ref_metadata, replacing the value of an existing
// key.
void set_ref_metadata(db::Connection& conn, const std::string& key, const std::string& value);

// Inserts or updates the ref_malware row of `family_name` (exact, case
// sensitive) and returns its id. Every call replaces malware_type and
// source_pack (an absent value clears them), resets description to NULL
// and stamps updated_at; created_at keeps the first insertion's time.
std::int64_t upsert_ref_malware(db::Connection& conn, const std::string& family_name,
                                const std::optional<std::string>& malware_type,
                                const std::optional<std::string>& source_pack);

// The same upsert with its statements prepared once, for pack imports that
// upsert many families. Valid while `conn` lives.
class RefMalwareUpsert {
 public:
  explicit RefMalwareUpsert(db::Connection& conn);
  std::int64_t operator()(const std::string& family_name, const std::optional<std::string>& malware_type,
                          const std::optional<std::string>& source_pack);
  // The id of the row of `family_name`, if there is one.
  std::optional<std::int64_t> find(const std::string& family_name);

 private:
  db::Statement upsert_;
  db::Statement select_id_;
};

}  // namespace velka::ref_intel
