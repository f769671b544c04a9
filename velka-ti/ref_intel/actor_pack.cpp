// Import of "actors_mitre_baseline.json": actors, aliases, malware links and
// sector links.
#include <ostream>

#include "shared/core/file.h"
#include "shared/core/text.h"
#include "velka-ti/ref_intel/pack_formats.h"
#include "velka-ti/ref_intel/pack_import.h"
#include "velka-ti/ref_intel/packs.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::ref_intel {

namespace {

using detail::find_id;
using detail::run;

// The statements of one import, prepared once and reused for every row.
class ActorWriter {
 public:
  // The writer keeps a reference to pack.pack_name, so the pack must outlive it. The upserts are
  // keyed on the actor name and on the id pairs, so importing the same pack again updates those
  // rows in place and keeps their ids.
  ActorWriter(db::Connection& conn, const ActorPack& pack)
      : pack_name_(pack.pack_name),
        malware_(conn),
        upsert_actor_(conn.prepare(
            "INSERT INTO ref_actors (canonical_name, short_name, description, origin_country, motivation, "
            "first_seen, last_seen, active, confidence, source_pack, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, CURRENT_TIMESTAMP) "
            "ON CONFLICT(canonical_name) DO UPDATE SET short_name = excluded.short_name, "
            "description = excluded.description, origin_country = excluded.origin_country, "
            "motivation = excluded.motivation, first_seen = excluded.first_seen, last_seen = excluded.last_seen, "
            "active = excluded.active, confidence = excluded.confidence, source_pack = excluded.source_pack, "
            "updated_at = CURRENT_TIMESTAMP")),
        actor_id_(conn.prepare("SELECT id FROM ref_actors WHERE canonical_name = ?1")),
        alias_(conn.prepare(
            "INSERT OR IGNORE INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES(?1, ?2, ?3)")),
        actor_malware_(conn.prepare(
            "INSERT INTO ref_actor_malware (actor_id, malware_id, confidence, note, source_pack) "
            "VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(actor_id, malware_id) DO UPDATE SET confidence = excluded.confidence, "
            "note = excluded.note, source_pack = excluded.source_pack")),
        sector_(conn.prepare("INSERT INTO ref_sectors(sector_name) VALUES(?1) ON CONFLICT(sector_name) DO NOTHING")),
        sector_id_(conn.prepare("SELECT id FROM ref_sectors WHERE sector_name = ?1")),
        actor_sector_(conn.prepare(
            "INSERT INTO ref_actor_sectors (actor_id, sector_id, confidence, note, source_pack) "
            "VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(actor_id, sector_id) DO UPDATE SET confidence = excluded.confidence, "
            "note = excluded.note, source_pack = excluded.source_pack")) {}

  // Actor row, its id, its aliases, its malware, its sectors, in that order.
  void write(const ActorJson& a) {
    // An actor without "active" is stored as active (1); only an explicit false gives 0.
    run(upsert_actor_, a.canonical_name, a.short_name, a.description, a.origin_country, a.motivation, a.first_seen,
        a.last_seen, a.active.value_or(true) ? 1 : 0, a.confidence, pack_name_);
    // The id is read back by name because an upsert that ends in an update inserts no row, so
    // SQLite's last insert id would not name this actor.
    std::int64_t actor = lookup_id(actor_id_, a.canonical_name, "ref_actors");
    // Both the alias as written and its normalized form are stored. Nothing here deletes, so
    // aliases and links from an earlier import that this pack lacks stay in place.
    for (const std::string& alias : a.aliases) run(alias_, actor, alias, normalize_alias(alias));
    for (const MalwareJson& m : a.malware) {
      // The family has to be upserted first, since the link row below needs its id.
      const std::int64_t family = malware_(m.family_name, m.malware_type, pack_name_);
      run(actor_malware_, actor, family, m.confidence, nullptr, pack_name_);
    }
    for (const SectorJson& s : a.sectors) {
      run(sector_, s.sector_name);
      // DO NOTHING leaves an existing sector untouched, so the id is selected whether or not the
      // insert added a row.
      std::int64_t sector = lookup_id(sector_id_, s.sector_name, "ref_sectors");
      run(actor_sector_, actor, sector, s.confidence, nullptr, pack_name_);
    }
  }

 private:
  static std::int64_t lookup_id(db::Statement& st, const std::string& name, const char* table) {
    std::optional<std::int64_t> id = find_id(st, name);
    // An absent row here would leave links without an owner, so the exception ends the import
    // instead of skipping the actor.
    if (!id) throw Error(std::string(table) + " row missing after upsert: " + name);
    return *id;
  }

  const std::string& pack_name_;
  RefMalwareUpsert malware_;
  db::Statement upsert_actor_, actor_id_, alias_, actor_malware_, sector_, sector_id_, actor_sector_;
};

}  // namespace

// Trims, lowercases and folds each run of white space into one space: " Two\t  Words " becomes
// "two words". Lowercasing comes first, so the offsets used in the loop refer to `lowered` and not
// to `alias`.
std::string normalize_alias(std::string_view alias) {
  std::string lowered = text::unicode_lower(text::trim(alias));
  std::string out;
  bool gap = false;
  for (const auto& c : text::CodePoints(lowered)) {
    // Bytes that do not decode are never taken for white space; they are copied through unchanged.
    if (c.valid && text::is_white_space(c.code_point)) {
      gap = true;
      continue;
    }
    // The space is written only when a further character follows, so a gap at the end adds
    // nothing, and the empty() test does the same for one at the start.
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.append(lowered, c.offset, c.size);
  }
  return out;
}

namespace detail {

ActorPack load_actor_pack(const std::string& path) { return parse_actor_pack(read_text_file(path)); }

// Loading happens before the transaction starts, so an unreadable pack costs one line on `err`,
// returns 0 and leaves the database alone. Errors from the writes are not caught here and reach
// the caller.
std::size_t import_actor_pack(db::Connection& conn, const std::function<ActorPack()>& load, std::ostream& err) {
  ActorPack pack;
  try {
    pack = load();
  } catch (const Error& e) {
    err << "failed to load actor pack: " << e.message() << '\n';
    return 0;
  }
  return detail::run_in_one_transaction(conn, [&] {
    ActorWriter writer(conn, pack);
    for (const ActorJson& actor : pack.actors) writer.write(actor);
    // The metadata is set after the last actor and inside the same transaction, so the version is
    // not recorded when a row throws.
    set_ref_metadata(conn, "actor_pack_version", pack.pack_name);
    set_ref_metadata(conn, "last_pack_imported_at", "runtime-import");
    // Counts the actors in the pack, whether their rows were inserted or updated; a pack with an
    // empty list also gives 0.
    return pack.actors.size();
  });
}

}  // namespace detail

std::size_t import_actor_pack(db::Connection& conn, const std::string& path, std::ostream& err) {
  return detail::import_actor_pack(conn, [&] { return detail::load_actor_pack(path); }, err);
}

}  // namespace velka::ref_intel
