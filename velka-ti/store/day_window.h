#pragma once
// The "last N days" windows of the store's queries and of the tag backfill.
#include <cstdint>
#include <string>

#include "shared/core/time.h"

namespace velka::store {

// "datetime('now','-' || ?P || ' days')" with P = `param`: the day count is
// bound, never formatted into the SQL. "-N days" reads as the window; for a
// negative N SQLite cannot read the text, so the window is NULL and matches
// nothing.
std::string day_window_sql(int param);

// `now` minus days x 86,400 s as "%Y-%m-%d %H:%M:%S", the form SQLite writes
// times in. Throws velka::Error "a window of <days> days puts the cutoff
// outside the years 0000 to 9999" when it has no such text form.
std::string window_cutoff(std::int64_t days, timeutil::Instant now);

// For a positive day count, throws window_cutoff's error when the window
// starts before the year 0000, where SQLite would silently match nothing.
// Zero and negative counts are left to SQLite.
void check_day_window(std::int64_t days);

}  // namespace velka::store
