/*
 * Adds detection texts to stored items, lists them for one item, and exports those of one kind as
 * JSON lines. Adding resolves the item's URL to its row id first, so an artifact is tied to an
 * item; listing and exporting read the rows back through that id. Both readers pass the name
 * through required_name, so a NULL name stops them at that row.
 */
#include "velka-ti/store/artifacts.h"

#include <nlohmann/json.hpp>

#include "shared/core/file.h"
#include "shared/core/json.h"
#include "shared/core/text.h"
#include "velka-ti/store/day_window.h"
#include "velka-ti/store/tags.h"

namespace velka::store {

namespace {

std::string read_artifact_file(const std::string& path) {
  try {
    return read_text_file(path);
  } catch (const Error& e) {
    throw Error::wrap("reading file " + path, e);
  }
}

// `name` is NOT NULL for every writer of this system; a NULL here was written
// by someone else and stops the command.
std::string required_name(const db::Statement& st, int col) {
  if (st.is_null(col)) throw Error("invalid column type Null at index: " + std::to_string(col) +
                                   ", name: name");
  return st.column_text(col);
}

}  // namespace

void add_artifact(db::Connection& conn, const std::string& item_url, const std::string& kind,
                  const std::string& name, const std::optional<std::string>& file,
                  const std::optional<std::string>& content) {
  const std::int64_t item_id = item_id_by_url(conn, item_url);
  const std::string body = file ? read_artifact_file(*file) : content.value_or("");
  // Trimming is just for this test; the text is stored with its white space. An empty file is
  // refused even when inline content was given.
  if (text::trim(body).empty())
    throw Error("artifact content is empty; provide --file or --content");
  // A repeat of the same item, kind and content is silently skipped by the table's UNIQUE rule, so
  // the first name stays even if the new one differs.
  conn.execute("INSERT OR IGNORE INTO artifacts(item_id, kind, name, content) VALUES (?1,?2,?3,?4)",
               item_id, kind, name.empty() ? kind : name, body);
}

void list_artifacts(db::Connection& conn, const std::string& item_url, std::ostream& out) {
  // For an unknown URL the subquery is NULL and matches no row, so just the heading is printed.
  // The cast makes length count bytes, not characters.
  db::Statement st = conn.prepare(
      "SELECT a.kind, a.name, length(CAST(a.content AS BLOB))\n"
      "FROM artifacts a\n"
      "WHERE a.item_id = (SELECT id FROM items WHERE item_url=?1)\n"
      "ORDER BY a.kind, a.name");
  st.bind(1, item_url);
  out << "Artifacts for " << item_url << '\n';
  while (st.step()) {
    out << " - " << text::for_terminal(st.column_view(0)) << ": " << text::for_terminal(required_name(st, 1))
        << " (" << st.column_int64(2)
        << " bytes)\n";
  }
}

void export_artifacts(db::Connection& conn, const std::string& kind, const std::string& out_path,
                      std::int64_t days, bool include_junk, std::int64_t limit) {
  std::string sql =
      "SELECT a.kind, a.name, a.content, it.source, it.title, it.published_at, it.item_url\n"
      "FROM artifacts a\n"
      "JOIN items it ON it.id = a.item_id\n"
      "WHERE a.kind = ?1 ";
  // Runs before the output file is created, so a refused window leaves an existing file alone.
  check_day_window(days);
  if (days > 0) sql += " AND datetime(COALESCE(it.published_at, it.first_seen_at)) >= " + day_window_sql(3) + " ";
  sql += ' ';
  if (!include_junk) sql += " AND it.is_junk=0 ";
  sql += "\nORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC\nLIMIT ?2";

  db::Statement st = conn.prepare(sql);
  st.bind(1, kind).bind(2, limit);
  // ?3 is in the SQL under this same condition; binding it without the window would be an error.
  if (days > 0) st.bind(3, days);

  json::LineWriter writer = json::LineWriter::create(out_path);
  nlohmann::json line = nlohmann::json::object();
  while (st.step()) {
    line["content"] = st.column_text(2);
    line["item_url"] = st.column_text(6);
    line["kind"] = st.column_text(0);
    line["name"] = required_name(st, 1);
    line["published_at"] = st.column_text(5);
    line["source"] = st.column_text(3);
    line["title"] = st.column_text(4);
    writer.write(line);
  }
  writer.close();
}

}  // namespace velka::store
