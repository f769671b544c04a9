/*
 * Turns the query parameters of an objects request into a checked ObjectsQuery, and converts a
 * PageKey to and from its paging token. Each parameter is looked up through one helper that
 * refuses repeats, then parsed by its own rule; a fault is thrown as Error, while an absent name
 * leaves the default. The token decoder ends by calling the encoder, so the two must change
 * together.
 */
#include "velka-ti/taxii/objects_query.h"

#include <sodium.h>

#include <array>

#include "shared/core/error.h"
#include "velka-ti/ioc/stix_ids.h"

namespace velka::taxii {

namespace {

constexpr int kTokenVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// The one value of `name`, or none; a repeated name is refused, since the
// two values could mean different pages.
const std::string* single_value(const std::multimap<std::string, std::string>& params, const std::string& name) {
  // The returned pointer refers into `params`, so it is valid only while that map is. Two equal
  // values are refused as well.
  auto [first, last] = params.equal_range(name);
  if (first == last) return nullptr;
  if (std::next(first) != last) throw Error("query parameter " + name + " given more than once");
  return &first->second;
}

std::uint32_t read_limit(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) throw Error("limit is not a number");
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') throw Error("limit is not a number");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit keeps `value` below 2^32 before the next multiplication, so the
    // 64-bit sum cannot wrap however long the text is. 4294967295 passes and is later cut to 5000;
    // 4294967296 throws.
    if (value > 0xFFFFFFFFull) throw Error("limit is too large");
  }
  if (value == 0) return 1;
  return value > kMaxPageSize ? kMaxPageSize : static_cast<std::uint32_t>(value);
}

}  // namespace

std::string encode_next(const PageKey& key) {
  // Milliseconds since 1970, then the row: 16 bytes, big-endian.
  std::array<unsigned char, 16> bytes{};
  // Fills eight bytes from the last to the first: row 258 ends in 0x01, 0x02 at offsets 14 and 15.
  auto put = [&bytes](std::size_t at, std::uint64_t u) {
    for (int i = 7; i >= 0; --i) {
      bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(u & 0xFF);
      u >>= 8;
    }
  };
  put(0, static_cast<std::uint64_t>(ioc::rfc3339_millis(key.added).value_or(0)));
  put(8, static_cast<std::uint64_t>(key.row));
  // 16 bytes give 22 characters without padding, plus the terminating zero that the string
  // constructor relies on.
  std::array<char, 32> out{};
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kTokenVariant);
  return std::string(out.data());
}

std::optional<PageKey> decode_next(std::string_view token) {
  std::array<unsigned char, 16> bytes{};
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at a foreign character without failing, so `end`
  // must be compared too.
  if (token.size() != 22 ||
      sodium_base642bin(bytes.data(), bytes.size(), token.data(), token.size(), nullptr, &len, &end,
                        kTokenVariant) != 0 ||
      len != bytes.size() || end != token.data() + token.size()) {
    return std::nullopt;
  }
  auto get = [&bytes](std::size_t at) {
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < 8; ++i) u = (u << 8) | bytes[at + i];
    return u;
  };
  const auto millis = static_cast<std::int64_t>(get(0));
  const std::uint64_t row = get(8);
  // A larger value would turn negative in the signed row. Milliseconds get no such check, because
  // dates before 1970 are negative.
  if (row > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  auto added = ioc::stix_timestamp_of_millis(millis);
  if (!added) return std::nullopt;
  PageKey key{std::move(*added), static_cast<std::int64_t>(row)};
  // Only the canonical spelling is ours: the unused low bits of the last
  // character must be zero.
  if (encode_next(key) != token) return std::nullopt;
  return key;
}

ObjectsQuery parse_objects_query(const std::multimap<std::string, std::string>& params) {
  ObjectsQuery q;
  if (const std::string* v = single_value(params, "limit")) q.limit = read_limit(*v);
  // An empty `next` counts as given and is refused, not read as the first page.
  if (const std::string* v = single_value(params, "next")) {
    q.after = decode_next(*v);
    if (!q.after) throw Error("next is not a paging token of this server");
  }
  if (const std::string* v = single_value(params, "added_after")) {
    q.added_after = ioc::stix_timestamp_of_rfc3339(*v);
    if (!q.added_after) throw Error("added_after is not a timestamp");
  }
  return q;
}

}  // namespace velka::taxii
