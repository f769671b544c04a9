#pragma once
// Hand-made tags on items: `add-tag`, `list-tags`, `find-by-tag`.
#include <cstdint>
#include <ostream>
#include <string>

#include "shared/core/db.h"

namespace velka::store {

// The id of the item with exactly this URL; throws "Query returned no rows"
// when there is none.
std::int64_t item_id_by_url(db::Connection& conn, const std::string& item_url);

// Links the tag (created with `kind` when new; an existing tag keeps its
// kind) to the item. Throws when the item is not stored.
void add_tag(db::Connection& conn, const std::string& item_url, const std::string& name,
             const std::string& kind);

// Prints "Tags for URL" and one line per tag of the item.
void list_tags(db::Connection& conn, const std::string& item_url, std::ostream& out);

// Prints the (at most 200) newest items of the last `days` days carrying the
// tag `name`.
void find_by_tag(db::Connection& conn, const std::string& name, std::int64_t days,
                 bool include_junk, std::ostream& out);

}  // namespace velka::store
