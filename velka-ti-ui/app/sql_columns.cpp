/*
 * Reads columns of the current row without SQLite's silent type conversions. Each reader compares
 * the stored type first and throws through mismatch when it differs; the optional readers turn
 * NULL into nullopt and leave the rest to the strict ones.
 */
#include "velka-ti-ui/app/sql_columns.h"

#include <sqlite3.h>

#include "shared/core/text.h"

namespace velka::ui {

namespace {

const char* class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "NULL";
  }
}

[[noreturn]] void mismatch(const db::Statement& st, int col, const char* wanted) {
  // SQLite returns a null name when it runs out of memory, so "?" stands in for it.
  const char* name = sqlite3_column_name(st.handle(), col);
  throw Error("column '" + std::string(name ? name : "?") + "': expected " + wanted + ", found " +
              class_name(sqlite3_column_type(st.handle(), col)));
}

}  // namespace

std::string read_text(const db::Statement& st, int col) {
  // The type is checked before the value is read, because SQLite's type report is undefined after
  // a conversion.
  if (sqlite3_column_type(st.handle(), col) != SQLITE_TEXT) mismatch(st, col, "text");
  std::string value = st.column_text(col);
  if (!text::is_valid_utf8(value)) {
    const char* name = sqlite3_column_name(st.handle(), col);
    throw Error("column '" + std::string(name ? name : "?") + "': text is not valid UTF-8");
  }
  return value;
}

std::optional<std::string> read_optional_text(const db::Statement& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return read_text(st, col);
}

std::int64_t read_int(const db::Statement& st, int col) {
  // The text '12' is refused too: "expected an integer, found text".
  if (sqlite3_column_type(st.handle(), col) != SQLITE_INTEGER) mismatch(st, col, "an integer");
  return st.column_int64(col);
}

std::optional<std::int64_t> read_optional_int(const db::Statement& st, int col) {
  if (st.is_null(col)) return std::nullopt;
  return read_int(st, col);
}

}  // namespace velka::ui
