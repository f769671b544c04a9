#pragma once
// Typed column reads for the indicator exports. SQLite keeps a value of any
// kind in any column; a value of another kind than the export reads (text
// in a hit count, a number in a value) stops the export with an error that
// names the column, instead of being converted silently.
#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/core/db.h"

namespace velka::ioc {

// Throws the error of a column `col` named `name` whose value has SQLite's
// kind `kind` (SQLITE_INTEGER...) when it is not `want` (or NULL, with
// `null_ok`): for values read ahead of the row they belong to.
void check_kind(int kind, int col, std::string_view name, int want, bool null_ok);

// Text; NULL too only for the optional form.
std::string_view required_text(const db::Statement& st, int col, std::string_view name);
std::optional<std::string_view> optional_text(const db::Statement& st, int col, std::string_view name);
// An integer or NULL.
std::optional<std::int64_t> optional_integer(const db::Statement& st, int col, std::string_view name);

}  // namespace velka::ioc
