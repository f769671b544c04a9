#pragma once
// Strict column reads for the window's queries: a column must hold the
// storage class the record expects (NULL only where the field is optional)
// and text must be valid UTF-8; anything else throws velka::Error naming the
// column, so one bad row fails the whole load instead of showing garbage.
#include <cstdint>
#include <optional>
#include <string>

#include "shared/core/db.h"

namespace velka::ui {

std::string read_text(const db::Statement& st, int col);
std::optional<std::string> read_optional_text(const db::Statement& st, int col);
std::int64_t read_int(const db::Statement& st, int col);
std::optional<std::int64_t> read_optional_int(const db::Statement& st, int col);

}  // namespace velka::ui
