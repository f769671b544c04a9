#pragma once
// Identifiers and timestamps of the STIX 2.1 objects this program writes
// (the bundle export and the TAXII server share them).
//
// Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/time.h"

namespace velka::ioc {

// A random version-4 UUID, hyphenated, lower case.
std::string random_uuid_v4();

// The name-based version-5 UUID (SHA-1) of `name` in the namespace given as
// a hyphenated UUID text, hyphenated, lower case. Throws std::invalid_argument
// when `namespace_uuid` is not a UUID.
std::string uuid_v5(std::string_view namespace_uuid, std::string_view name);

// "indicator--" and the version-5 UUID of "type:value" in this program's
// own namespace: the same indicator always gets the same id, so a consumer
// that imports two exports does not hold it twice.
std::string indicator_id(std::string_view type, std::string_view value);

// The STIX timestamp form, UTC with milliseconds: 2025-01-15T10:00:00.000Z.
std::string stix_timestamp(timeutil::Instant t);
// A stored time (RFC 3339, SQLite's "YYYY-MM-DD HH:MM:SS", and the other
// forms timeutil::parse_any reads) in the STIX form; nothing when the text is
// no time.
std::optional<std::string> stix_timestamp(std::string_view stored);

// An RFC 3339 time of the years 0001 to 9999 (after its offset is applied)
// as milliseconds since 1970 (UTC), its fraction cut to milliseconds. Also
// read: a blank or a small "t" between date and time, a small "z", no
// offset (UTC). Nothing for any other text.
std::optional<std::int64_t> rfc3339_millis(std::string_view text);
// Milliseconds since 1970 in the STIX form; nothing outside the years 0001
// to 9999.
std::optional<std::string> stix_timestamp_of_millis(std::int64_t millis);
// The two above in turn: any such time in the STIX form.
std::optional<std::string> stix_timestamp_of_rfc3339(std::string_view text);

}  // namespace velka::ioc
