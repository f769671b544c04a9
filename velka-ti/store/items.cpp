/*
 * Finds a row id by exact URL through the connection's cached statement, which is reset for the
 * next caller.
 */
#include "velka-ti/store/items.h"

namespace velka::store {

std::optional<std::int64_t> find_item_id_by_url(db::Connection& conn, std::string_view item_url) {
  db::Statement& st = conn.cached("SELECT id FROM items WHERE item_url = ?1");
  st.bind(1, item_url);
  std::optional<std::int64_t> id;
  if (st.step()) id = st.column_int64(0);
  st.reset();
  return id;
}

}  // namespace velka::store
