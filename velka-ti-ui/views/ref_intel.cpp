#include "velka-ti-ui/views/ref_intel.h"

#include "velka-ti-ui/app/sql_columns.h"

namespace velka::ui {

std::vector<ActorRow> load_actor_list(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT id, canonical_name, short_name, description, origin_country, motivation, first_seen, "
      "last_seen, active, confidence, source_pack, created_at, updated_at FROM ref_actors ORDER BY "
      "canonical_name COLLATE NOCASE ASC");
  std::vector<ActorRow> rows;
  while (st.step()) {
    ActorRow r;
    r.id = read_int(st, 0);
    r.canonical_name = read_text(st, 1);
    r.short_name = read_optional_text(st, 2);
    r.description = read_optional_text(st, 3);
    r.origin_country = read_optional_text(st, 4);
    r.motivation = read_optional_text(st, 5);
    r.first_seen = read_optional_text(st, 6);
    r.last_seen = read_optional_text(st, 7);
    r.active = read_int(st, 8) != 0;
    r.confidence = read_optional_text(st, 9);
    r.source_pack = read_optional_text(st, 10);
    r.created_at = read_optional_text(st, 11);
    r.updated_at = read_optional_text(st, 12);
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace velka::ui
