#pragma once
// What every write of `iocs` does besides its own rows: it keeps the
// `stored` mark of the curated indicators (velka-ti/ioc/stix_versions.h),
// 1 while a row of the value is in `iocs`. No trigger on `iocs` does it:
// any trigger there makes SQLite keep a statement journal for every row
// inserted, which more than doubles the time of a large list import.
// So a write that inserts rows calls note_iocs_inserted, and one that
// deletes rows calls note_iocs_deleted, before it commits, in the same
// transaction. Both do nothing where `curated_indicators` is not made yet.
//
// Not thread-safe per connection (one connection, one thread).
#include <cstdint>
#include <string_view>

#include "shared/core/db.h"

namespace velka::schema {

// The date added that a curated indicator gets when it joins the
// collection now: the time now (a STIX timestamp to the millisecond), or a
// millisecond after the latest date added when the clock has not passed
// it. One writer at a time, so later commits get later dates, and a reader
// polling from the last date it saw misses nothing written later.
inline constexpr std::string_view kNextDateAddedSql =
    "MAX(strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT strftime('%Y-%m-%dT%H:%M:%fZ', MAX(added_at),"
    " '+0.001 seconds') FROM curated_indicators), ''))";

// After the current transaction inserted `inserted` rows into `iocs` (or
// fewer: a larger number only costs time; the rows are the newest ones),
// marks the curated indicators that had no row and now have one as stored
// again; each that qualifies rejoins the collection with a new date added,
// in the order of their rows in `curated_indicators`. Costs one indexed
// look-up when no curated indicator is unstored (the usual case after an
// import into a young database), else at most as many look-ups as the
// smaller of the unstored indicators and `inserted`. Throws the database
// error.
void note_iocs_inserted(db::Connection& conn, std::int64_t inserted);

// After the current transaction deleted rows of `iocs`: marks the curated
// indicators whose value has no row left as not stored (out of the
// collection until a row of them comes back). Looks up every stored
// curated indicator. Throws the database error.
void note_iocs_deleted(db::Connection& conn);

}  // namespace velka::schema
