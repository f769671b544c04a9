#pragma once
// Time helpers: the stored text forms and the parsers for feed dates.
// All times are UTC; instants are system_clock time points.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velka::timeutil {

using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

Instant now();

// RFC 3339 UTC text with the offset "+00:00", seconds always present and a
// fraction only when it is not zero (3 digits for whole milliseconds, else 6
// for whole microseconds, else 9). Example: 2025-01-15T10:00:00+00:00.
std::string to_rfc3339(Instant t);

// SQLite's own UTC form: "YYYY-MM-DD HH:MM:SS".
std::string to_sqlite(Instant t);

// strftime-style formatting in UTC (date library formats, e.g. "%Y-%m-%d").
std::string format_utc(Instant t, const char* fmt);

// Parses RFC 3339 / ISO 8601 text: "2025-01-15T10:00:00Z", "+02:00" offsets,
// fractions, lower-case "t"/"z", a blank instead of "T", and a missing
// offset (taken as UTC). Nothing on failure.
std::optional<Instant> parse_rfc3339(std::string_view text);

// Parses RFC 2822 dates as feeds write them: optional weekday, one- or
// two-digit day, numeric zones (+0000) and named zones (GMT, UT, UTC, Z,
// EST/EDT, CST/CDT, MST/MDT, PST/PDT and common others), optional seconds,
// two-digit years. A wrong weekday is tolerated. Nothing on failure.
std::optional<Instant> parse_rfc2822(std::string_view text);

// Tries RFC 3339 first, then RFC 2822, then the common variants found in
// real feeds (e.g. "2025-01-15", "2025-01-15 10:00:00").
std::optional<Instant> parse_any(std::string_view text);

}  // namespace velka::timeutil
