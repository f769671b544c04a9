/*
 * Loads threat-actor records from the ref_ tables and prepares them for display. The list and
 * detail loaders work on a given connection and first ask has_reference_data, so a database
 * without those tables gives an empty list or ActorNotFound instead of an error. The _at variants
 * open their own connection and store velka::Error messages in their result. The remaining
 * functions touch no database: they filter and sort loaded rows and build labels and links.
 */
#include "velka-ti-ui/views/ref_intel.h"

#include <algorithm>

#include "shared/core/text.h"

#ifndef VELKA_ATTACK_WEB_BASE
// A build may define another base. It must not end in a slash, since technique_page_url adds one.
#define VELKA_ATTACK_WEB_BASE "https://attack.mitre.org"
#endif

namespace velka::ui {

namespace {

// Text read for the window must be valid UTF-8.
constexpr db::Utf8 kShown = db::Utf8::kValid;

// read_actor relies on this column order, 0 to 12. The trailing blank lets the callers append
// "WHERE" or "ORDER BY" directly.
constexpr const char* kActorColumns =
    "SELECT id, canonical_name, short_name, description, origin_country, motivation, first_seen, "
    "last_seen, active, confidence, source_pack, created_at, updated_at FROM ref_actors ";

ActorRow read_actor(const db::Statement& st) {
  ActorRow r;
  r.id = st.read_int(0);
  r.canonical_name = st.read_text(1, kShown);
  r.short_name = st.read_optional_text(2, kShown);
  r.description = st.read_optional_text(3, kShown);
  r.origin_country = st.read_optional_text(4, kShown);
  r.motivation = st.read_optional_text(5, kShown);
  r.first_seen = st.read_optional_text(6, kShown);
  r.last_seen = st.read_optional_text(7, kShown);
  // Any stored value other than 0 counts as active.
  r.active = st.read_int(8) != 0;
  r.confidence = st.read_optional_text(9, kShown);
  r.source_pack = st.read_optional_text(10, kShown);
  r.created_at = st.read_optional_text(11, kShown);
  r.updated_at = st.read_optional_text(12, kShown);
  return r;
}

// Every row of `sql` with ?1 bound to `id`, each read by `read`.
template <class Read>
auto rows_of(db::Connection& conn, const char* sql, std::int64_t id, Read read) {
  auto st = conn.prepare(sql);
  st.bind(1, id);
  // The element type follows from what `read` returns: a reader returning a string gives a vector
  // of strings.
  std::vector<decltype(read(st))> rows;
  while (st.step()) rows.push_back(read(st));
  return rows;
}

// Only the field is lower-cased here, so the needle must already be in lower case. An absent field
// does not match.
bool field_has(const std::optional<std::string>& field, std::string_view needle) {
  return field && text::unicode_lower(*field).find(needle) != std::string::npos;
}

}  // namespace

// The console program creates the reference tables; on a database it has
// not opened yet there is no reference data, which is an empty state and
// not an error.
bool has_reference_data(db::Connection& conn) {
  // Only ref_actors is looked up and stands for the whole set; if another ref_ table were missing,
  // preparing its query would still fail with an Error.
  auto st = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ref_actors'");
  return st.step();
}

std::vector<ActorRow> load_actor_list(db::Connection& conn) {
  // Without this check the query below would fail on the missing table.
  if (!has_reference_data(conn)) return {};
  auto st = conn.prepare(std::string(kActorColumns) + "ORDER BY canonical_name COLLATE NOCASE ASC");
  std::vector<ActorRow> rows;
  while (st.step()) rows.push_back(read_actor(st));
  return rows;
}

std::variant<ActorDetail, ActorNotFound> load_actor_detail(db::Connection& conn, std::int64_t id) {
  if (!has_reference_data(conn)) return ActorNotFound{};
  ActorDetail d;
  {
    auto st = conn.prepare(std::string(kActorColumns) + "WHERE id = ?1");
    st.bind(1, id);
    // An unknown id ends here, before the linked tables are queried.
    if (!st.step()) return ActorNotFound{};
    d.actor = read_actor(st);
  }
  d.aliases = rows_of(conn, "SELECT alias FROM ref_actor_aliases WHERE actor_id = ?1 ORDER BY alias COLLATE NOCASE ASC",
                      id, [](const db::Statement& st) { return st.read_text(0, kShown); });
  // This is an inner join, so a link whose technique has no row in ref_techniques is left out.
  // Prevalence, confidence and note come from the link and describe this actor's use, while name,
  // tactic and platform belong to the technique itself.
  d.techniques = rows_of(
      conn,
      "SELECT t.technique_id, t.technique_name, t.tactic, t.platform, at.prevalence, at.confidence, at.note "
      "FROM ref_actor_techniques at JOIN ref_techniques t ON t.technique_id = at.technique_id "
      "WHERE at.actor_id = ?1 ORDER BY t.technique_id ASC",
      id, [](const db::Statement& st) {
        // Filled by position: the order of the selected columns must match the fields of
        // ActorTechniqueRow.
        return ActorTechniqueRow{st.read_text(0, kShown),          st.read_text(1, kShown),
                                 st.read_optional_text(2, kShown), st.read_optional_text(3, kShown),
                                 st.read_optional_text(4, kShown), st.read_optional_text(5, kShown),
                                 st.read_optional_text(6, kShown)};
      });
  // As with the techniques, confidence and note belong to the link with this actor, not to the
  // malware family.
  d.malware = rows_of(conn,
                      "SELECT m.id, m.family_name, m.malware_type, am.confidence, am.note FROM ref_actor_malware am "
                      "JOIN ref_malware m ON m.id = am.malware_id WHERE am.actor_id = ?1 "
                      "ORDER BY m.family_name COLLATE NOCASE ASC",
                      id, [](const db::Statement& st) {
                        return ActorMalwareRow{st.read_int(0), st.read_text(1, kShown), st.read_optional_text(2, kShown),
                                               st.read_optional_text(3, kShown), st.read_optional_text(4, kShown)};
                      });
  // Same pattern again, with confidence and note taken from the actor's link to the sector.
  d.sectors = rows_of(conn,
                      "SELECT s.id, s.sector_name, asec.confidence, asec.note FROM ref_actor_sectors asec "
                      "JOIN ref_sectors s ON s.id = asec.sector_id WHERE asec.actor_id = ?1 "
                      "ORDER BY s.sector_name COLLATE NOCASE ASC",
                      id, [](const db::Statement& st) {
                        return ActorSectorRow{st.read_int(0), st.read_text(1, kShown), st.read_optional_text(2, kShown),
                                              st.read_optional_text(3, kShown)};
                      });
  return d;
}

std::string actor_needle(std::string_view filter_text) { return text::unicode_lower(text::trim(filter_text)); }

// Expects a needle from actor_needle: " APT " becomes "apt", which is found in "apt29", the
// lowered form of "APT29". A needle with capitals would miss it.
bool actor_matches_filter(std::string_view needle, const ActorRow& actor) {
  if (needle.empty()) return true;
  return text::unicode_lower(actor.canonical_name).find(needle) != std::string::npos ||
         field_has(actor.short_name, needle) || field_has(actor.origin_country, needle) ||
         field_has(actor.motivation, needle);
}

std::vector<ActorRow> collect_filtered_actors(const std::vector<ActorRow>& actors, std::string_view needle) {
  std::vector<ActorRow> out;
  for (const ActorRow& a : actors)
    if (actor_matches_filter(needle, a)) out.push_back(a);
  return out;
}

DetailLoad load_actor_detail_at(const std::string& db_path, std::int64_t id) {
  DetailLoad load;
  try {
    auto conn = db::Connection::open(db_path);
    // ActorNotFound is stored as a detail too, so an unknown id leaves `error` empty and is not a
    // failure.
    load.detail = load_actor_detail(conn, id);
  } catch (const Error& e) {
    load.error = e.message();
  }
  return load;
}

ActorsRefresh refresh_actors_at(const std::string& db_path, std::optional<std::int64_t> selected) {
  ActorsRefresh r;
  // The selection is handed back with the result, so the receiver can tell which actor the detail
  // was loaded for.
  r.selected = selected;
  try {
    auto conn = db::Connection::open(db_path);
    r.reference_data = has_reference_data(conn);
    r.actors = load_actor_list(conn);
    if (selected) {
      // Has its own try block so that a failing detail does not discard the list already loaded.
      // If the list itself fails, the detail is not attempted.
      try {
        r.detail.detail = load_actor_detail(conn, *selected);
      } catch (const Error& e) {
        r.detail.error = e.message();
      }
    }
  } catch (const Error& e) {
    r.error = e.message();
  }
  return r;
}

std::string actor_card_label(const ActorRow& actor) {
  if (!actor.short_name) return actor.canonical_name;
  return actor.canonical_name + " (" + *actor.short_name + ")";
}

std::string technique_page_url(std::string_view technique_id) {
  std::string path(technique_id);
  // Works on the copy made above. An id without a dot, such as T1059, stays a single path segment.
  std::replace(path.begin(), path.end(), '.', '/');
  return std::string(VELKA_ATTACK_WEB_BASE) + "/techniques/" + path + "/";
}

std::vector<ActorTechniqueRow> techniques_by_prevalence(const std::vector<ActorTechniqueRow>& techniques) {
  std::vector<ActorTechniqueRow> rows = techniques;
  static const std::string kEmpty;
  // Comparing b with a gives descending order. The order is that of the text, not of a rank:
  // "medium" comes before "low", and rows without a prevalence come last.
  std::stable_sort(rows.begin(), rows.end(), [](const ActorTechniqueRow& a, const ActorTechniqueRow& b) {
    // std::string compares as unsigned bytes through char_traits<char>::compare.
    return (b.prevalence ? *b.prevalence : kEmpty) < (a.prevalence ? *a.prevalence : kEmpty);
  });
  return rows;
}

// Label "Origin" with value "  XY " gives " Origin: XY "; the outer blanks are part of the result.
std::optional<std::string> detail_chip_text(std::string_view label, const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view v = text::trim(*value);
  if (v.empty()) return std::nullopt;
  return " " + std::string(label) + ": " + std::string(v) + " ";
}

bool is_high_confidence(const std::optional<std::string>& confidence) {
  // An absent confidence counts as not high.
  return confidence && text::iequals_ascii(*confidence, "high");
}

}  // namespace velka::ui
