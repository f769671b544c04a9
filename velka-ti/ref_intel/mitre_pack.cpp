// Import of "mitre_tech_baseline.json": techniques, then actor-technique
// links, then procedures, attached to actors found by exact canonical name.
#include <ostream>
#include <unordered_map>

#include "shared/core/file.h"
#include "velka-ti/ref_intel/pack_formats.h"
#include "velka-ti/ref_intel/pack_import.h"
#include "velka-ti/ref_intel/packs.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::ref_intel {

namespace {

using detail::find_id;
using detail::run;

// Marks links and procedures and serves as the recorded pack version; newly inserted techniques
// carry "baseline" instead.
constexpr const char* kSourcePack = "mitre_tech_baseline";

// Techniques go in first because the links and procedures refer to them by technique_id. Actors
// must already be present: this import only looks them up, so the actor pack has to be imported
// earlier for its actors to be found.
void write_mitre_baseline(db::Connection& conn, const MitreBaselinePack& pack, std::ostream& err) {
  // An existing technique keeps its source_pack and timestamps.
  db::Statement technique = conn.prepare(
      "INSERT INTO ref_techniques (technique_id, technique_name, tactic, platform, description, source_pack) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(technique_id) DO UPDATE SET technique_name = excluded.technique_name, "
      "tactic = excluded.tactic, platform = excluded.platform, description = excluded.description");
  for (const ImportTechnique& t : pack.techniques) {
    run(technique, t.technique_id, t.technique_name, t.tactic, t.platform, t.description, "baseline");
  }

  // The links and procedures name the same few actors thousands of times,
  // and this import writes no actor, so each name is looked up once.
  db::Statement find = conn.prepare("SELECT id FROM ref_actors WHERE canonical_name = ?1 LIMIT 1");
  std::unordered_map<std::string, std::optional<std::int64_t>> actors;
  auto actor_id = [&](const std::string& name) {
    // try_emplace adds an empty optional for a new name, and `added` is true only that first time.
    // A name with no row stays in the map as "no value", so unknown actors are not queried again
    // either.
    auto [it, added] = actors.try_emplace(name);
    if (added) it->second = detail::find_id(find, name);
    return it->second;
  };
  db::Statement link = conn.prepare(
      "INSERT INTO ref_actor_techniques (actor_id, technique_id, prevalence, confidence, note, source_pack) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(actor_id, technique_id) DO UPDATE SET prevalence = excluded.prevalence, "
      "confidence = excluded.confidence, note = excluded.note, source_pack = excluded.source_pack");
  for (const ImportActorTechnique& l : pack.actor_techniques) {
    std::optional<std::int64_t> actor = actor_id(l.actor_name);
    // An unknown actor costs only this row: it is reported and the loop goes on. The cache does
    // not silence repeats, so ten links to one unknown actor give ten lines.
    if (!actor) {
      err << "MITRE actor-technique skipped, actor not found: " << l.actor_name << " -> " << l.technique_id << '\n';
      continue;
    }
    run(link, *actor, l.technique_id, l.prevalence, l.confidence, l.note, kSourcePack);
  }

  // OR IGNORE covers the unique index only: an unknown technique still
  // fails on its foreign key and stops the import.
  db::Statement procedure = conn.prepare(
      "INSERT OR IGNORE INTO ref_actor_technique_procedures (actor_id, technique_id, procedure_text, "
      "context_type, context_name, reference_name, reference_url, reference_external_id, source_pack) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (const ImportActorTechniqueProcedure& p : pack.actor_technique_procedures) {
    std::optional<std::int64_t> actor = actor_id(p.actor_name);
    // Same rule as for the links, with a wording of its own; the actor ids found there are reused
    // here.
    if (!actor) {
      err << "MITRE procedure skipped, actor not found: " << p.actor_name << " -> " << p.technique_id << '\n';
      continue;
    }
    run(procedure, *actor, p.technique_id, p.procedure_text, p.context_type, p.context_name, p.reference_name,
        p.reference_url, p.reference_external_id, kSourcePack);
  }

  set_ref_metadata(conn, "mitre_pack_version", kSourcePack);
  // The stored value is a fixed text and not a time, so a repeated import leaves this entry's
  // value as it was.
  set_ref_metadata(conn, "last_pack_imported_at", "runtime-import");
}

}  // namespace

namespace detail {

MitreBaselinePack load_mitre_baseline(const std::string& path) { return parse_mitre_baseline(read_text_file(path)); }

// Takes the loader as a function so that the pack can come from somewhere other than a path. A
// failed load prints one line and returns before any transaction is opened; the caller gets no
// return value that tells this from success.
void import_mitre_baseline(db::Connection& conn, const std::function<MitreBaselinePack()>& load,
                           std::ostream& err) {
  MitreBaselinePack pack;
  try {
    pack = load();
  } catch (const Error& e) {
    err << "failed to load MITRE baseline pack: " << e.message() << '\n';
    return;
  }
  // Lines about skipped rows go to `err` while the rows are being written, so they remain printed
  // even if a later row throws. Database errors pass to the caller.
  detail::run_in_one_transaction(conn, [&] {
    write_mitre_baseline(conn, pack, err);
    return true;
  });
}

}  // namespace detail

// The file is read only when the function above calls the lambda, which puts read and parse errors
// under its catch.
void import_mitre_baseline(db::Connection& conn, const std::string& path, std::ostream& err) {
  detail::import_mitre_baseline(conn, [&] { return detail::load_mitre_baseline(path); }, err);
}

}  // namespace velka::ref_intel
