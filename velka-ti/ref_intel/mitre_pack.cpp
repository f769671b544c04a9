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

using detail::exists;
using detail::run;

constexpr const char* kSourcePack = "mitre_tech_baseline";

void write_mitre_baseline(db::Connection& conn, const MitreBaselinePack& pack, std::ostream& err,
                          detail::LastImported* last) {
  // An existing technique keeps its source_pack and timestamps.
  db::Statement technique = conn.prepare(
      "INSERT INTO ref_techniques (technique_id, technique_name, tactic, platform, description, source_pack) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(technique_id) DO UPDATE SET technique_name = excluded.technique_name, "
      "tactic = excluded.tactic, platform = excluded.platform, description = excluded.description "
      "WHERE ref_techniques.technique_name IS NOT excluded.technique_name "
      "OR ref_techniques.tactic IS NOT excluded.tactic OR ref_techniques.platform IS NOT excluded.platform "
      "OR ref_techniques.description IS NOT excluded.description");
  db::Statement technique_stored = conn.prepare("SELECT 1 FROM ref_techniques WHERE technique_id = ?1");
  detail::LastOccurrenceWins techniques;
  for (const ImportTechnique& t : pack.techniques) techniques.expect(t.technique_id);
  detail::StoredRows stored_techniques(
      conn, "SELECT technique_id, technique_name, tactic, platform, description FROM ref_techniques", 1);
  auto write_technique = [&](const ImportTechnique& t) {
    std::string key = detail::StoredRows::key(t.technique_id);
    if (stored_techniques.holds(key, {t.technique_name, t.tactic, t.platform, t.description})) return;
    run(technique, t.technique_id, t.technique_name, t.tactic, t.platform, t.description, "baseline");
    stored_techniques.forget(key);
  };
  try {
    for (const ImportTechnique& t : pack.techniques) {
      if (techniques.write_now(
              t.technique_id, [&] { return exists(technique_stored, t.technique_id); },
              [&write_technique, &t] { write_technique(t); })) {
        write_technique(t);
      }
    }
  } catch (const Error&) {
    techniques.replay_held();
    throw;
  }

  // The links and procedures name the same few actors thousands of times,
  // and this import writes no actor, so each name is looked up once.
  db::Statement find = conn.prepare("SELECT id FROM ref_actors WHERE canonical_name = ?1 LIMIT 1");
  std::unordered_map<std::string, std::optional<std::int64_t>> actors;
  auto actor_id = [&](const std::string& name) {
    auto [it, added] = actors.try_emplace(name);
    if (added) it->second = detail::find_id(find, name);
    return it->second;
  };
  db::Statement link = conn.prepare(
      "INSERT INTO ref_actor_techniques (actor_id, technique_id, prevalence, confidence, note, source_pack) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(actor_id, technique_id) DO UPDATE SET prevalence = excluded.prevalence, "
      "confidence = excluded.confidence, note = excluded.note, source_pack = excluded.source_pack "
      "WHERE ref_actor_techniques.prevalence IS NOT excluded.prevalence "
      "OR ref_actor_techniques.confidence IS NOT excluded.confidence "
      "OR ref_actor_techniques.note IS NOT excluded.note "
      "OR ref_actor_techniques.source_pack IS NOT excluded.source_pack");
  db::Statement link_stored =
      conn.prepare("SELECT 1 FROM ref_actor_techniques WHERE actor_id = ?1 AND technique_id = ?2");
  detail::LastOccurrenceWins links;
  detail::StoredRows stored_links(
      conn, "SELECT actor_id, technique_id, prevalence, confidence, note, source_pack FROM ref_actor_techniques", 2);
  auto link_key = [](const ImportActorTechnique& l) { return l.actor_name + '\0' + l.technique_id; };
  for (const ImportActorTechnique& l : pack.actor_techniques) links.expect(link_key(l));
  try {
    for (const ImportActorTechnique& l : pack.actor_techniques) {
      std::optional<std::int64_t> actor = actor_id(l.actor_name);
      if (!actor) {
        err << "MITRE actor-technique skipped, actor not found: " << l.actor_name << " -> " << l.technique_id
            << '\n';
        continue;
      }
      auto write_link = [&link, &stored_links, &l, id = *actor] {
        std::string key = detail::StoredRows::key(std::to_string(id), l.technique_id);
        if (stored_links.holds(key, {l.prevalence, l.confidence, l.note, std::string(kSourcePack)})) return;
        run(link, id, l.technique_id, l.prevalence, l.confidence, l.note, kSourcePack);
        stored_links.forget(key);
      };
      if (links.write_now(
              link_key(l), [&] { return exists(link_stored, *actor, l.technique_id); }, write_link)) {
        write_link();
      }
    }
  } catch (const Error&) {
    links.replay_held();
    throw;
  }

  // OR IGNORE covers the unique index only: an unknown technique still
  // fails on its foreign key and stops the import.
  db::Statement procedure = conn.prepare(
      "INSERT OR IGNORE INTO ref_actor_technique_procedures (actor_id, technique_id, procedure_text, "
      "context_type, context_name, reference_name, reference_url, reference_external_id, source_pack) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  // Even an ignored insert draws the next AUTOINCREMENT number, which is a
  // write; so a procedure that was stored before this import began is not
  // offered again. Repeats of a new one within the pack still are, as they
  // always were.
  db::Statement stored = conn.prepare(
      "SELECT 1 FROM ref_actor_technique_procedures "
      "WHERE actor_id = ?1 AND technique_id = ?2 AND procedure_text = ?3 LIMIT 1");
  // Key -> whether it was stored before this import began. On an empty
  // table (a new database) nothing was.
  std::unordered_map<std::string, bool> offered;
  const bool none_stored = !conn.prepare("SELECT 1 FROM ref_actor_technique_procedures LIMIT 1").step();
  for (const ImportActorTechniqueProcedure& p : pack.actor_technique_procedures) {
    std::optional<std::int64_t> actor = actor_id(p.actor_name);
    if (!actor) {
      err << "MITRE procedure skipped, actor not found: " << p.actor_name << " -> " << p.technique_id << '\n';
      continue;
    }
    std::string key = detail::StoredRows::key(std::to_string(*actor), p.technique_id, p.procedure_text);
    auto [it, first] = offered.try_emplace(key, false);
    if (first && !none_stored) it->second = exists(stored, *actor, p.technique_id, p.procedure_text);
    if (!it->second) {
      run(procedure, *actor, p.technique_id, p.procedure_text, p.context_type, p.context_name, p.reference_name,
          p.reference_url, p.reference_external_id, kSourcePack);
    }
  }

  set_ref_metadata(conn, "mitre_pack_version", kSourcePack);
  detail::set_last_imported(conn, "runtime-import", last);
}

}  // namespace

namespace detail {

MitreBaselinePack load_mitre_baseline(const std::string& path) { return parse_mitre_baseline(read_text_file(path)); }

void import_mitre_baseline(db::Connection& conn, const std::function<MitreBaselinePack()>& load,
                           std::ostream& err, LastImported* last) {
  MitreBaselinePack pack;
  try {
    pack = load();
  } catch (const Error& e) {
    err << "failed to load MITRE baseline pack: " << e.message() << '\n';
    return;
  }
  detail::run_in_one_transaction(conn, [&] {
    write_mitre_baseline(conn, pack, err, last);
    return true;
  });
}

}  // namespace detail

void import_mitre_baseline(db::Connection& conn, const std::string& path, std::ostream& err) {
  detail::import_mitre_baseline(conn, [&] { return detail::load_mitre_baseline(path); }, err);
}

}  // namespace velka::ref_intel
