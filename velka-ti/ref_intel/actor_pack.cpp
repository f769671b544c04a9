// Import of "actors_mitre_baseline.json": actors, aliases, malware links and
// sector links.
#include <ostream>
#include <unordered_map>

#include "shared/core/file.h"
#include "shared/core/text.h"
#include "velka-ti/ref_intel/pack_formats.h"
#include "velka-ti/ref_intel/pack_import.h"
#include "velka-ti/ref_intel/packs.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::ref_intel {

namespace {

using detail::exists;
using detail::find_id;
using detail::run;

// The statements of one import, prepared once and reused for every row.
class ActorWriter {
 public:
  ActorWriter(db::Connection& conn, const ActorPack& pack, detail::LastImported* last)
      : pack_name_(pack.pack_name),
        last_(last != nullptr && last->defer ? last : nullptr),
        malware_(conn),
        upsert_actor_(conn.prepare(
            "INSERT INTO ref_actors (canonical_name, short_name, description, origin_country, motivation, "
            "first_seen, last_seen, active, confidence, source_pack, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, CURRENT_TIMESTAMP) "
            "ON CONFLICT(canonical_name) DO UPDATE SET short_name = excluded.short_name, "
            "description = excluded.description, origin_country = excluded.origin_country, "
            "motivation = excluded.motivation, first_seen = excluded.first_seen, last_seen = excluded.last_seen, "
            "active = excluded.active, confidence = excluded.confidence, source_pack = excluded.source_pack, "
            "updated_at = CURRENT_TIMESTAMP "
            "WHERE ref_actors.short_name IS NOT excluded.short_name "
            "OR ref_actors.description IS NOT excluded.description "
            "OR ref_actors.origin_country IS NOT excluded.origin_country "
            "OR ref_actors.motivation IS NOT excluded.motivation "
            "OR ref_actors.first_seen IS NOT excluded.first_seen OR ref_actors.last_seen IS NOT excluded.last_seen "
            "OR ref_actors.active IS NOT excluded.active OR ref_actors.confidence IS NOT excluded.confidence "
            "OR ref_actors.source_pack IS NOT excluded.source_pack")),
        actor_id_(conn.prepare("SELECT id FROM ref_actors WHERE canonical_name = ?1")),
        alias_(conn.prepare(
            "INSERT OR IGNORE INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES(?1, ?2, ?3)")),
        actor_malware_(conn.prepare(
            "INSERT INTO ref_actor_malware (actor_id, malware_id, confidence, note, source_pack) "
            "VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(actor_id, malware_id) DO UPDATE SET confidence = excluded.confidence, "
            "note = excluded.note, source_pack = excluded.source_pack "
            "WHERE ref_actor_malware.confidence IS NOT excluded.confidence "
            "OR ref_actor_malware.note IS NOT excluded.note "
            "OR ref_actor_malware.source_pack IS NOT excluded.source_pack")),
        sector_(conn.prepare("INSERT INTO ref_sectors(sector_name) VALUES(?1) ON CONFLICT(sector_name) DO NOTHING")),
        sector_id_(conn.prepare("SELECT id FROM ref_sectors WHERE sector_name = ?1")),
        actor_sector_(conn.prepare(
            "INSERT INTO ref_actor_sectors (actor_id, sector_id, confidence, note, source_pack) "
            "VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(actor_id, sector_id) DO UPDATE SET confidence = excluded.confidence, "
            "note = excluded.note, source_pack = excluded.source_pack "
            "WHERE ref_actor_sectors.confidence IS NOT excluded.confidence "
            "OR ref_actor_sectors.note IS NOT excluded.note "
            "OR ref_actor_sectors.source_pack IS NOT excluded.source_pack")),
        actor_malware_stored_(
            conn.prepare("SELECT 1 FROM ref_actor_malware WHERE actor_id = ?1 AND malware_id = ?2")),
        actor_sector_stored_(
            conn.prepare("SELECT 1 FROM ref_actor_sectors WHERE actor_id = ?1 AND sector_id = ?2")) {
    for (const ActorJson& a : pack.actors) {
      actors_.expect(a.canonical_name);
      for (const MalwareJson& m : a.malware) {
        ++mentions_left_[m.family_name];
        actor_malware_rows_.expect(a.canonical_name + '\0' + m.family_name);
      }
      for (const SectorJson& s : a.sectors) actor_sector_rows_.expect(a.canonical_name + '\0' + s.sector_name);
    }
  }

  // Actor row, its id, its aliases, its malware, its sectors, in that order.
  // Every upsert leaves a row alone that already holds its values (the
  // actor's updated_at too), so an unchanged pack writes no page.
  void write(const ActorJson& a) {
    auto write_actor = [this, &a] {
      run(upsert_actor_, a.canonical_name, a.short_name, a.description, a.origin_country, a.motivation,
          a.first_seen, a.last_seen, a.active.value_or(true) ? 1 : 0, a.confidence, pack_name_);
    };
    if (actors_.write_now(
            a.canonical_name, [&] { return find_id(actor_id_, a.canonical_name).has_value(); }, write_actor)) {
      write_actor();
    }
    std::int64_t actor = lookup_id(actor_id_, a.canonical_name, "ref_actors");
    for (const std::string& alias : a.aliases) run(alias_, actor, alias, normalize_alias(alias));
    for (const MalwareJson& m : a.malware) {
      write_link(actor_malware_rows_, actor_malware_, actor_malware_stored_, a.canonical_name + '\0' + m.family_name,
                 actor, family_id(m), m.confidence);
    }
    for (const SectorJson& s : a.sectors) {
      run(sector_, s.sector_name);
      std::int64_t sector = lookup_id(sector_id_, s.sector_name, "ref_sectors");
      write_link(actor_sector_rows_, actor_sector_, actor_sector_stored_, a.canonical_name + '\0' + s.sector_name,
                 actor, sector, s.confidence);
    }
  }

  // One row of ref_actor_malware or ref_actor_sectors: (actor, other) with
  // the mention's confidence, held back while a later mention decides it.
  void write_link(detail::LastOccurrenceWins& rows, db::Statement& upsert, db::Statement& stored,
                  const std::string& key, std::int64_t actor, std::int64_t other, const OptText& confidence) {
    auto write = [this, &upsert, actor, other, confidence] {
      run(upsert, actor, other, confidence, nullptr, pack_name_);
    };
    if (rows.write_now(key, [&] { return exists(stored, actor, other); }, write)) write();
  }

 private:
  static std::int64_t lookup_id(db::Statement& st, const std::string& name, const char* table) {
    std::optional<std::int64_t> id = find_id(st, name);
    if (!id) throw Error(std::string(table) + " row missing after upsert: " + name);
    return *id;
  }

  // The id of the family of `m`, upserted with its values when no later
  // writer of this start gives the row other ones: a later mention in this
  // pack, or the family import (whose names are known when writes are held
  // back). A row that does not exist yet is made at once.
  std::int64_t family_id(const MalwareJson& m) {
    const bool last_mention = --mentions_left_[m.family_name] == 0;
    const bool family_import_follows = last_ != nullptr && last_->later_families.contains(m.family_name);
    if (last_mention && !family_import_follows) {
      held_.erase(m.family_name);
      return malware_(m.family_name, m.malware_type, pack_name_);
    }
    std::optional<std::int64_t> id = malware_.find(m.family_name);
    if (!id) {
      held_.erase(m.family_name);
      return malware_(m.family_name, m.malware_type, pack_name_);
    }
    held_[m.family_name] = {m.malware_type, pack_name_};
    return *id;
  }

 public:
  // After a failure: the rows whose latest values were held back get them
  // (errors dropped; the failure is the one to report). After success:
  // what is held waits for the family import (see LastImported).
  void finish(db::Connection& conn, bool failed) {
    if (failed) {
      actors_.replay_held();
      actor_malware_rows_.replay_held();
      actor_sector_rows_.replay_held();
      for (const auto& [name, values] : held_) {
        try {
          malware_(name, values.malware_type, values.source_pack);
        } catch (const Error&) {
        }
      }
      return;
    }
    if (last_ != nullptr) last_->families = std::move(held_);
    (void)conn;
  }

 private:
  const std::string& pack_name_;
  detail::LastImported* last_;
  std::unordered_map<std::string, std::size_t> mentions_left_;
  std::unordered_map<std::string, detail::LastImported::Family> held_;
  detail::LastOccurrenceWins actors_, actor_malware_rows_, actor_sector_rows_;
  RefMalwareUpsert malware_;
  db::Statement upsert_actor_, actor_id_, alias_, actor_malware_, sector_, sector_id_, actor_sector_;
  db::Statement actor_malware_stored_, actor_sector_stored_;
};

}  // namespace

std::string normalize_alias(std::string_view alias) {
  std::string lowered = text::unicode_lower(text::trim(alias));
  std::string out;
  bool gap = false;
  for (const auto& c : text::CodePoints(lowered)) {
    if (c.valid && text::is_white_space(c.code_point)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.append(lowered, c.offset, c.size);
  }
  return out;
}

namespace detail {

void set_last_imported(db::Connection& conn, const char* value, LastImported* last) {
  if (last != nullptr && last->defer) {
    last->last_imported = value;
  } else {
    set_ref_metadata(conn, "last_pack_imported_at", value);
  }
}

StoredRows::StoredRows(db::Connection& conn, const char* sql, int key_columns) {
  db::Statement st = conn.prepare(sql);
  while (st.step()) {
    std::string key;
    for (int i = 0; i < key_columns; ++i) {
      std::string_view part = st.column_view(i);
      key += std::to_string(part.size()) + ':';
      key += part;
    }
    Values values;
    for (int i = key_columns; i < st.column_count(); ++i) values.push_back(st.column_optional_text(i));
    rows_.insert_or_assign(std::move(key), std::move(values));
  }
}

void LastImported::write_held(db::Connection& conn, const std::unordered_set<std::string>& written) {
  try {
    RefMalwareUpsert upsert(conn);
    for (const auto& [name, values] : families) {
      if (!written.contains(name)) upsert(name, values.malware_type, values.source_pack);
    }
    if (last_imported) set_ref_metadata(conn, "last_pack_imported_at", *last_imported);
  } catch (const Error&) {
    // The failure of the import that was to overwrite these is reported.
  }
}

ActorPack load_actor_pack(const std::string& path) { return parse_actor_pack(read_text_file(path)); }

std::size_t import_actor_pack(db::Connection& conn, const std::function<ActorPack()>& load, std::ostream& err,
                              LastImported* last) {
  ActorPack pack;
  try {
    pack = load();
  } catch (const Error& e) {
    err << "failed to load actor pack: " << e.message() << '\n';
    return 0;
  }
  return detail::run_in_one_transaction(conn, [&] {
    ActorWriter writer(conn, pack, last);
    try {
      for (const ActorJson& actor : pack.actors) writer.write(actor);
    } catch (const Error&) {
      writer.finish(conn, true);
      throw;
    }
    writer.finish(conn, false);
    set_ref_metadata(conn, "actor_pack_version", pack.pack_name);
    set_last_imported(conn, "runtime-import", last);
    return pack.actors.size();
  });
}

}  // namespace detail

std::size_t import_actor_pack(db::Connection& conn, const std::string& path, std::ostream& err) {
  return detail::import_actor_pack(conn, [&] { return detail::load_actor_pack(path); }, err);
}

}  // namespace velka::ref_intel
