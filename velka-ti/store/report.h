#pragma once
// Read-only console views over the database: the item listing of `list` and
// the statistics of `stats` (also the closing report of every feed run).
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "shared/core/db.h"

namespace velka::store {

// Prints the most recent items of the last 14 days (by publication time,
// else first-seen time) as a box-drawn table. Nothing is printed when a
// query fails; the database error is thrown.
void list_items(db::Connection& conn, std::size_t limit, bool include_junk, std::ostream& out);

// Prints counts of articles, indicators by type and YARA/SIGMA/SNORT rules
// stored during the last `days` days (by first-seen time). All queries run
// before anything is printed.
void show_stats(db::Connection& conn, std::int64_t days, bool include_junk, std::ostream& out);

}  // namespace velka::store
