#pragma once
// Look-ups of stored articles shared by the ingest paths and the tag
// commands.
#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/core/db.h"

namespace velka::store {

// The `items` id stored for `item_url`, or nothing when there is no such
// row. The statement is prepared once per connection. Database failures
// throw db::DbError.
std::optional<std::int64_t> find_item_id_by_url(db::Connection& conn, std::string_view item_url);

}  // namespace velka::store
