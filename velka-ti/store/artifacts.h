#pragma once
// Detection texts attached to items: `add-artifact`, `list-artifacts`,
// `export-artifacts`.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "shared/core/db.h"

namespace velka::store {

// Stores one artifact for the item with `item_url`; the text comes from
// `file` when given (inline `content` is then ignored), else from `content`.
// Refuses an item that is not stored and a text that is only white space.
void add_artifact(db::Connection& conn, const std::string& item_url, const std::string& kind,
                  const std::string& name, const std::optional<std::string>& file,
                  const std::optional<std::string>& content);

// Prints "Artifacts for URL" and one line per artifact (kind, name, bytes).
void list_artifacts(db::Connection& conn, const std::string& item_url, std::ostream& out);

// Writes every artifact of `kind` (of items of the last `days` days when
// days > 0) as NDJSON lines to `out_path`, streaming one row at a time.
void export_artifacts(db::Connection& conn, const std::string& kind, const std::string& out_path,
                      std::int64_t days, bool include_junk, std::int64_t limit);

}  // namespace velka::store
