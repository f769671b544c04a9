/*
 * Builds the ids and times of STIX objects. A UUID is made as 16 raw bytes, from the random source
 * or a SHA-1 digest, stamped with its version and then formatted; indicator ids are the digest
 * kind under one fixed namespace. Times take one of two paths: through timeutil, or by hand from
 * RFC 3339 text to a millisecond count and from that count to text. Text that is no time gives
 * nothing, while a failing digest or random source throws. The one piece of shared state is the
 * SHA-1 handle, fetched on first use.
 */
#include "velka-ti/ioc/stix_ids.h"

#include <date/date.h>
#include <openssl/rand.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace velka::ioc {

namespace {

using Uuid = std::array<unsigned char, 16>;

// The namespace of this program's name-based identifiers. Changing it
// changes every indicator id, so it stays fixed.
constexpr std::string_view kIndicatorNamespace = "c2e27eef-792a-4c0c-b40b-7ae81efb4cea";

std::string format_uuid(const Uuid& b) {
  // 32 hex digits, 4 hyphens and the ending NUL make 37.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Uuid parse_uuid(std::string_view text) {
  Uuid b{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // These are the hyphen places of the 8-4-4-4-12 layout. A wrong character anywhere only ends
    // the loop; the check after it turns the short count into the error.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') break;
      continue;
    }
    int hi = hex_value(text[i]);
    int lo = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    if (hi < 0 || lo < 0 || k == b.size()) break;
    b[k++] = static_cast<unsigned char>(hi * 16 + lo);
    // A pair takes two characters: this step and the loop's own move to the next pair.
    ++i;
  }
  // Both tests are needed: the byte count catches an early stop, the length catches text that goes
  // on after 16 good bytes.
  if (text.size() != 36 || k != b.size()) throw std::invalid_argument("not a UUID");
  return b;
}

void set_version(Uuid& b, unsigned version) {
  // The version fills the high four bits of byte 6 and the variant the top two bits of byte 8, the
  // rest is kept: for version 5, 0xab becomes 0x5b, and in byte 8 0xff becomes 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | (version << 4));
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
}

}  // namespace

std::string random_uuid_v4() {
  Uuid b;
  // The array is not initialised, so without this check a failed call would let leftover memory
  // become an id.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    throw std::runtime_error("the system random source failed");
  }
  set_version(b, 4);
  return format_uuid(b);
}

// SHA-1 looked up once: a digest named by EVP_sha1() is looked up again in
// the provider store, under its lock, on every call.
const EVP_MD* sha1_digest() {
  // The static is set once even when threads arrive together, and the handle is kept until the
  // process ends. A failed fetch is kept too, so later calls then go on using EVP_sha1().
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return fetched ? fetched : EVP_sha1();
}

std::string uuid_v5(std::string_view namespace_uuid, std::string_view name) {
  const Uuid ns = parse_uuid(namespace_uuid);
  // The hash covers the namespace's 16 bytes, not its 36-character text; hashing the text would
  // give other ids than other version-5 implementations do.
  std::string input(ns.begin(), ns.end());
  input.append(name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-1 gives 20 bytes, of which the UUID takes the first 16.
  if (EVP_Digest(input.data(), input.size(), digest, &size, sha1_digest(), nullptr) != 1 || size < 16) {
    throw std::runtime_error("SHA-1 is not available");
  }
  Uuid b;
  std::copy(digest, digest + b.size(), b.begin());
  set_version(b, 5);
  return format_uuid(b);
}

std::string indicator_id(std::string_view type, std::string_view value) {
  std::string name;
  name.reserve(type.size() + 1 + value.size());
  // The type is part of the name, so one value under two types gets two ids. Both are hashed as
  // given: a change of letter case changes the id.
  name.append(type).append(":").append(value);
  return "indicator--" + uuid_v5(kIndicatorNamespace, name);
}

std::string stix_timestamp(timeutil::Instant t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  // Flooring, not truncating, keeps this within 0 to 999 before 1970 as well: 1 ms before the
  // epoch lies in second -1 and gives .999.
  const auto millis = (ms - std::chrono::floor<std::chrono::seconds>(ms)).count();
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
  return timeutil::format_utc(t, "%Y-%m-%dT%H:%M:%S") + fraction;
}

std::optional<std::string> stix_timestamp(std::string_view stored) {
  auto t = timeutil::parse_any(stored);
  if (!t) return std::nullopt;
  return stix_timestamp(*t);
}

std::optional<std::int64_t> rfc3339_millis(std::string_view t) {
  std::size_t pos = 0;
  // Reads exactly `digits` digits at pos and moves pos only on success, so "7:" is no two-digit
  // number.
  auto number = [&](std::size_t digits) -> std::optional<int> {
    if (pos + digits > t.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = t[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos += digits;
    return v;
  };
  auto literal = [&](std::string_view any_of) {
    if (pos >= t.size() || any_of.find(t[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
  };
  const auto y = number(4);
  if (!y || !literal("-")) return std::nullopt;
  const auto mo = number(2);
  if (!mo || !literal("-")) return std::nullopt;
  const auto d = number(2);
  if (!d || !literal("Tt ")) return std::nullopt;
  const auto h = number(2);
  if (!h || !literal(":")) return std::nullopt;
  const auto mi = number(2);
  if (!mi || !literal(":")) return std::nullopt;
  const auto s = number(2);
  // A leap second (60) is refused here; month and day wait for the calendar check below.
  if (!s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  int millis = 0;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
      // Digits after the third are passed over, so a long fraction cannot overflow: ".98765" gives
      // 987.
      if (pos - start < 3) millis = millis * 10 + (t[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // A short fraction is scaled up: ".5" goes from 5 to 50 to 500.
    for (std::size_t n = pos - start; n < 3; ++n) millis *= 10;
  }
  int offset_minutes = 0;
  if (pos < t.size()) {
    if (t.substr(pos) == "Z" || t.substr(pos) == "z") {
      pos = t.size();
    } else {
      const char sign = t[pos];
      if (sign != '+' && sign != '-') return std::nullopt;
      ++pos;
      const auto oh = number(2);
      if (!oh || !literal(":")) return std::nullopt;
      const auto om = number(2);
      if (!om || *oh > 23 || *om > 59 || pos != t.size()) return std::nullopt;
      // The offset is subtracted from the minutes below, since local time is UTC plus offset:
      // 10:00+02:30 gives 150, hence 07:30 UTC.
      offset_minutes = (sign == '-' ? -1 : 1) * (*oh * 60 + *om);
    }
  }
  const date::year_month_day ymd{date::year{*y}, date::month{static_cast<unsigned>(*mo)},
                                 date::day{static_cast<unsigned>(*d)}};
  if (!ymd.ok()) return std::nullopt;
  using std::chrono::milliseconds;
  const date::sys_time<milliseconds> utc = date::sys_days{ymd} + std::chrono::hours{*h} +
                                           std::chrono::minutes{*mi - offset_minutes} +
                                           std::chrono::seconds{*s} + milliseconds{millis};
  // The year is tested after the offset is applied: 0001-01-01T00:00:00+01:00 falls into year 0
  // and is refused.
  const date::year_month_day out{date::floor<date::days>(utc)};
  if (out.year() < date::year{1} || out.year() > date::year{9999}) return std::nullopt;
  return utc.time_since_epoch().count();
}

std::optional<std::string> stix_timestamp_of_millis(std::int64_t millis) {
  using std::chrono::milliseconds;
  // The years 0001 to 9999, and nothing that could overflow on the way.
  constexpr std::int64_t kFirst = -62135596800000;  // 0001-01-01
  constexpr std::int64_t kEnd = 253402300800000;    // 10000-01-01
  if (millis < kFirst || millis >= kEnd) return std::nullopt;
  const date::sys_time<milliseconds> utc{milliseconds{millis}};
  // Flooring to the day leaves a time of day that is never negative: -1 ms becomes
  // 1969-12-31T23:59:59.999Z.
  const auto day = date::floor<date::days>(utc);
  const date::year_month_day out{day};
  const date::hh_mm_ss<milliseconds> clock{utc - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(out.year()),
                static_cast<unsigned>(out.month()), static_cast<unsigned>(out.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return std::string(text);
}

std::optional<std::string> stix_timestamp_of_rfc3339(std::string_view text) {
  const auto millis = rfc3339_millis(text);
  if (!millis) return std::nullopt;
  return stix_timestamp_of_millis(*millis);
}

}  // namespace velka::ioc
