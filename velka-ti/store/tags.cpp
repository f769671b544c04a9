/*
 * Stores tags once by name and links them to items through item_tags, so one tag row serves many
 * items. Adding resolves the item, then the tag, then writes the link. The two listings fetch
 * their first row before printing the heading, so a query that fails at once prints nothing.
 */
#include "velka-ti/store/tags.h"

#include "shared/core/text.h"
#include "velka-ti/store/day_window.h"
#include "velka-ti/store/items.h"

namespace velka::store {

std::int64_t item_id_by_url(db::Connection& conn, const std::string& item_url) {
  std::optional<std::int64_t> id = find_item_id_by_url(conn, item_url);
  if (!id) throw Error("Query returned no rows");
  return *id;
}

void add_tag(db::Connection& conn, const std::string& item_url, const std::string& name,
             const std::string& kind) {
  // Resolved before anything is written, so an unknown URL leaves no new tag behind.
  const std::int64_t item_id = item_id_by_url(conn, item_url);

  // Only a name without a row makes a new tag; a failing lookup (a locked
  // database, say) is the command's error, not a reason to insert.
  std::int64_t tag_id = 0;
  bool found = false;
  {
    // The inner block destroys this SELECT before the INSERT runs.
    db::Statement find = conn.prepare("SELECT id FROM tags WHERE name=?1");
    find.bind(1, name);
    if (find.step()) {
      tag_id = find.column_int64(0);
      found = true;
    }
  }
  if (!found) {
    conn.execute("INSERT INTO tags(name, kind) VALUES (?1,?2)", name, kind);
    // Must directly follow the INSERT: another insert on this connection would change the value.
    tag_id = conn.last_insert_rowid();
  }
  // A link that would break a uniqueness constraint is skipped without an error.
  conn.execute("INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES (?1,?2)", item_id, tag_id);
}

void list_tags(db::Connection& conn, const std::string& item_url, std::ostream& out) {
  // For an unknown URL the subquery yields NULL, which equals no item_id, so only the heading is
  // printed.
  db::Statement st = conn.prepare(
      "SELECT t.name, t.kind\n"
      "FROM item_tags it JOIN tags t ON it.tag_id=t.id\n"
      "WHERE it.item_id = (SELECT id FROM items WHERE item_url=?1)");
  st.bind(1, item_url);
  bool has_row = st.step();
  out << "Tags for " << item_url << '\n';
  for (; has_row; has_row = st.step())
    out << " - " << text::for_terminal(st.column_view(0)) << " (" << text::for_terminal(st.column_view(1)) << ")\n";
}

void find_by_tag(db::Connection& conn, const std::string& name, std::int64_t days,
                 bool include_junk, std::ostream& out) {
  check_day_window(days);
  // ?1 is the tag name and ?2 the number of days; day_window_sql(2) must match the bind order
  // below.
  std::string sql =
      "SELECT it.source, it.title, it.item_url, it.published_at\n"
      "FROM items it\n"
      "JOIN item_tags jt ON jt.item_id = it.id\n"
      "JOIN tags t\nON t.id = jt.tag_id\n"
      "WHERE t.name = ?1 AND datetime(COALESCE(it.published_at, it.first_seen_at)) >= " +
      day_window_sql(2) + " ";
  if (!include_junk) sql += "AND it.is_junk=0 ";
  sql += "ORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC LIMIT 200";

  db::Statement st = conn.prepare(sql);
  st.bind(1, name).bind(2, days);
  bool has_row = st.step();
  out << "[+] Items tagged '" << name << "':\n";
  for (; has_row; has_row = st.step()) {
    out << " - [" << text::for_terminal(st.column_view(0)) << "] " << text::for_terminal(st.column_view(1))
        << "  (" << text::for_terminal(st.column_view(3)) << ")\n   " << text::for_terminal(st.column_view(2))
        << '\n';
  }
}

}  // namespace velka::store
