#pragma once
// Import of the three reference packs into the reference tables, run at
// every start on the start-up connection (after init_ref_schema), in this
// order: actors, MITRE baseline, malware families.
//
// Each import parses its whole pack before writing anything, so a pack that
// cannot be read or parsed writes nothing and leaves ref_metadata as it
// was. The rows are written in one transaction; a failing statement stops
// the import, keeps the rows written before it and is thrown as
// velka::db::DbError (or velka::Error), with ref_metadata not updated.
// Packs come from the program's own reference folder, so the texts printed
// for them are shown as they stand.
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/db.h"
#include "velka-ti/ref_intel/pack_formats.h"
#include "velka-ti/ref_intel/pack_import.h"

namespace velka::ref_intel {

// "actors_mitre_baseline.json": actors (upserted by canonical name), their
// aliases, malware families with links, sectors with links; then
// actor_pack_version = pack_name and last_pack_imported_at =
// "runtime-import". An unreadable or malformed pack prints "failed to load
// actor pack: <reason>" on standard error and imports nothing.
void import_actor_pack(db::Connection& conn, const std::string& path);
// The same with the lines written to `err`; returns the number of actors.
std::size_t import_actor_pack(db::Connection& conn, const std::string& path, std::ostream& err);

// "mitre_tech_baseline.json": techniques, then actor-technique links, then
// procedures; then mitre_pack_version = "mitre_tech_baseline" and
// last_pack_imported_at = "runtime-import". A link or procedure whose actor
// is not stored prints "MITRE actor-technique skipped, actor not found: A
// -> T" (or "MITRE procedure skipped, ...") and is skipped. An unreadable or
// malformed pack prints "failed to load MITRE baseline pack: <reason>". A
// technique that is not stored fails on its foreign key.
void import_mitre_baseline(db::Connection& conn, const std::string& path);
void import_mitre_baseline(db::Connection& conn, const std::string& path, std::ostream& err);

// "malware_families.json": every entry's trimmed name (blank names skipped)
// upserted into ref_malware; then malware_pack_source =
// "malware_families.json" and last_pack_imported_at = "runtime-seed". A
// missing, unreadable or malformed file is silently not imported.
void import_malware_pack(db::Connection& conn, const std::string& path);
// The same, returning the number of entries upserted.
std::size_t import_malware_pack_counted(db::Connection& conn, const std::string& path);

// The three packs read on worker threads from construction on, so that
// the reading, which needs no database, overlaps the caller's other work.
// Each import below writes, prints and throws exactly what the import of
// the same path above would (lines for the actor and MITRE packs go to
// std::cerr, as there), with the file as it was when the worker read it.
// Call unchanged() first, then, when it is false, each import at most
// once, from one thread, in the order actors, MITRE baseline, malware
// families; the destructor waits for the workers that are still running.
// When all three ran to their end, the outcome is recorded (see
// pack_fingerprint.h), so that a start over the same packs and tables
// skips them and writes nothing.
class PackPrefetch {
 public:
  PackPrefetch(const std::string& actors_path, const std::string& mitre_path, const std::string& malware_path);
  ~PackPrefetch();

  // For a database file that did not exist before this start: the packs
  // are parsed on the workers at once, since the imports will run.
  // Otherwise they are parsed when unchanged() finds that they must be
  // imported.
  void expect_new_database();

  // True when the last complete import was of the same pack bytes and the
  // tables still hold what it left: its lines are printed again and the
  // imports are not to be called.
  bool unchanged(db::Connection& conn);

  void import_actor_pack(db::Connection& conn);
  void import_mitre_baseline(db::Connection& conn);
  void import_malware_pack(db::Connection& conn);

 private:
  struct Files;
  std::unique_ptr<Files> files_;
  std::future<ActorPack> actors_;
  std::future<MitreBaselinePack> mitre_;
  // No value when the file does not exist.
  std::future<std::optional<std::vector<MalwareJsonEntry>>> malware_;
  // For the record: the digest of the three files (empty when one could
  // not be read), the data_version before the imports, the lines printed
  // and whether every import so far loaded its pack and ran to its end.
  std::string packs_digest_;
  std::int64_t version_before_ = 0;
  std::string lines_;
  bool complete_ = true;
  bool new_database_ = false;
  bool checked_ = false;

  // The digest of the three files and of the imports' version; empty when
  // a file could not be read.
  std::string packs_digest();

  void parse_ahead();

  // One of the first two imports, its lines kept for the record.
  template <class Pack, class Import>
  void import_with_lines(db::Connection& conn, std::future<Pack>& parsed, Import&& import);
  // Prints and keeps what one import printed; `ran` tells whether it
  // loaded its pack and ran to its end.
  void finish(const std::string& printed, bool ran);
};

// ref_actor_aliases.alias_norm of an alias: trimmed, Unicode lower-cased,
// every run of white space made one blank.
std::string normalize_alias(std::string_view alias);

}  // namespace velka::ref_intel
