/*
 * Turns an item's text into `iocs` rows: the candidates are found first, then inserted one by one
 * through a single prepared statement. The number of rows really added goes to the schema's
 * bookkeeping, the number of candidates to the caller. An Error from either stage is rethrown with
 * the item id.
 */
#include "velka-ti/ioc/store_iocs.h"

#include <string>

#include "velka-ti/schema/iocs_writes.h"

namespace velka::ioc {

std::size_t extract_and_store_iocs(db::Connection& conn, std::int64_t item_id, std::string_view text,
                                   std::string_view first_seen_at, const NoiseHosts& noise) {
  std::vector<IocCandidate> iocs;
  try {
    iocs = extract_iocs(text, noise);
  } catch (const Error& e) {
    throw Error::wrap("Cannot store the indicators of item " + std::to_string(item_id), e);
  }
  return store_iocs(conn, item_id, iocs, first_seen_at);
}

std::size_t store_iocs(db::Connection& conn, std::int64_t item_id, const std::vector<IocCandidate>& iocs,
                       std::string_view first_seen_at) {
  if (iocs.empty()) return 0;
  try {
    db::Statement insert =
        conn.prepare("INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at) VALUES (?1,?2,?3,?4)");
    std::int64_t inserted = 0;
    for (const IocCandidate& c : iocs) {
      insert.bind_all(item_id, c.ioc_type, c.value, first_seen_at);
      insert.run();
      // An ignored duplicate adds 0: three equal candidates of a new value give 1 here, while the
      // function returns 3.
      inserted += conn.changes();
      insert.reset();
    }
    schema::note_iocs_inserted(conn, inserted);
  } catch (const Error& e) {
    throw Error::wrap("Cannot store the indicators of item " + std::to_string(item_id), e);
  }
  return iocs.size();
}

}  // namespace velka::ioc
