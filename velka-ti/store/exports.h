#pragma once
// CSV exports of items and indicators (`export`, `export-iocs`) and the
// recent-window exports of `auto-export`. Rows stream from the statement to
// the file; memory stays flat however many rows there are. A file takes the
// place of an earlier one only once it is complete (OutputFile): a failed
// export leaves the earlier file as it was.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/core/db.h"

namespace velka::store {

// Items of the last 14 days, newest first, at most `limit` rows.
void export_items_csv(db::Connection& conn, const std::string& out_path, std::int64_t limit,
                      bool include_junk);
// ip and hash indicators of items of the last 14 days, newest first.
void export_extracted_iocs(db::Connection& conn, const std::string& out_path, std::int64_t limit,
                           bool include_junk);

// The same for a window of `days` days (0: from now on; negative: nothing).
void export_recent_items_csv(db::Connection& conn, const std::string& out_path, std::int64_t days,
                             bool include_junk, std::int64_t limit);
void export_recent_iocs_csv(db::Connection& conn, const std::string& out_path, std::int64_t days,
                            bool include_junk, std::int64_t limit);
// {"iocs":[{published_at, source, title, type, value}, ...]} in query order.
nlohmann::json collect_recent_iocs_json(db::Connection& conn, std::int64_t days, bool include_junk,
                                        std::int64_t limit);

}  // namespace velka::store
