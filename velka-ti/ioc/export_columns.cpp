/*
 * Reads typed columns from a statement's current row and throws where the stored kind is not the
 * one the caller expects. Each reader passes the column's kind through one shared check and
 * touches the value only afterwards, since SQLite's own accessors convert between kinds instead of
 * failing. NULL passes that check only for the optional readers, which return it as nullopt.
 */
#include "velka-ti/ioc/export_columns.h"

#include <sqlite3.h>

#include <string>

namespace velka::ioc {

namespace {

const char* kind_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// The kind of the column's value, after checking it is `want` (or NULL when
// `null_ok`).
int checked_kind(const db::Statement& st, int col, std::string_view name, int want, bool null_ok) {
  // Must run before the value is read: once an accessor has converted a column, SQLite leaves the
  // reported type undefined.
  const int kind = sqlite3_column_type(st.handle(), col);
  check_kind(kind, col, name, want, null_ok);
  return kind;
}

}  // namespace

void check_kind(int kind, int col, std::string_view name, int want, bool null_ok) {
  if (kind == want || (null_ok && kind == SQLITE_NULL)) return;
  throw Error("invalid column type " + std::string(kind_name(kind)) + " at index: " +
              std::to_string(col) + ", name: " + std::string(name));
}

std::string_view required_text(const db::Statement& st, int col, std::string_view name) {
  checked_kind(st, col, name, SQLITE_TEXT, false);
  return st.column_view(col);
}

std::optional<std::string_view> optional_text(const db::Statement& st, int col, std::string_view name) {
  if (checked_kind(st, col, name, SQLITE_TEXT, true) == SQLITE_NULL) return std::nullopt;
  return st.column_view(col);
}

std::optional<std::int64_t> optional_integer(const db::Statement& st, int col, std::string_view name) {
  if (checked_kind(st, col, name, SQLITE_INTEGER, true) == SQLITE_NULL) return std::nullopt;
  return st.column_int64(col);
}

}  // namespace velka::ioc
