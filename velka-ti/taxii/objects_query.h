#pragma once
// The query string of the objects endpoint: page size, the paging token and
// the added_after filter, checked before any database work.
//
// Pure and thread-safe.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velka::taxii {

inline constexpr std::uint32_t kDefaultPageSize = 1000;
inline constexpr std::uint32_t kMaxPageSize = 5000;

// A place in a collection's order: by date added (STIX timestamp form),
// then by row.
struct PageKey {
  std::string added;
  std::int64_t row = 0;
  bool operator==(const PageKey&) const = default;
};

struct ObjectsQuery {
  // Objects per page: 1000 when not given, 0 read as 1, at most 5000.
  std::uint32_t limit = kDefaultPageSize;
  // The object after which the page starts (from `next`); none for the
  // first page.
  std::optional<PageKey> after;
  // Only objects added later than this, cut to the millisecond in the form
  // dates added are stored in ("2025-01-15T10:00:00.000Z"); none when not
  // given.
  std::optional<std::string> added_after;
};

// Reads the decoded query parameters (name to value, repeats kept). Other
// names are ignored. Throws velka::Error naming the fault for the 400
// answer: `limit` not a decimal number of at most 4294967295 (an optional
// leading "+" allowed), `next` not a token of this server, `added_after` not
// a timestamp, or any of the three given twice.
ObjectsQuery parse_objects_query(const std::multimap<std::string, std::string>& params);

// The opaque `next` token of the page that ends at `key`, and back (none
// for a text that is not such a token, in its one spelling). `key.added`
// must be a STIX timestamp of the years 0001 to 9999.
std::string encode_next(const PageKey& key);
std::optional<PageKey> decode_next(std::string_view token);

}  // namespace velka::taxii
