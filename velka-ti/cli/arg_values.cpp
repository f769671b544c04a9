/*
 * Turns command-line text into numbers and explains, in words for the user, why a value was
 * refused. The three public parsers rest on one strict decimal routine, and value_error runs the
 * same parsers first, so a value it accepts is one they can convert. Only after a failed
 * conversion does it look at the syntax, to tell an out-of-range number from text that is no
 * number.
 */
#include "velka-ti/cli/arg_values.h"

#include <charconv>

#include "shared/core/text.h"

namespace velka::cli {

namespace {

// std::from_chars takes neither a leading "+" nor (for unsigned types) a
// "-", and never skips blanks or reads prefixes, which is the strictness
// wanted; only the optional "+" is handled here.
template <typename T>
std::optional<T> parse_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // With the "+" gone, from_chars would read the rest as a valid signed -5.
    if (!s.empty() && s.front() == '-') return std::nullopt;  // "+-5"
  }
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  // from_chars succeeds on a numeric prefix: for "12x" it yields 12 with `end` at the "x", so the
  // end must be compared too.
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// True when `s` has number syntax, so a failed conversion means "out of range".
bool looks_numeric(std::string_view s, bool allow_minus) {
  // At most one sign is dropped, so "+-5" keeps its "-" and fails the digit test.
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string quoted(std::string_view v) { return "'" + std::string(v) + "'"; }

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view s) { return parse_decimal<std::uint64_t>(s); }

std::optional<std::int64_t> parse_signed(std::string_view s) { return parse_decimal<std::int64_t>(s); }

// Going through the signed parser lets "-0" pass as 0. The range test must precede the cast, which
// would wrap 256 to 0.
std::optional<std::uint8_t> parse_byte(std::string_view s) {
  const auto v = parse_signed(s);
  if (!v || *v < 0 || *v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// The empty result means success, which is also what the CLI11 validator in cli_parse.cpp takes it
// for.
std::string value_error(Kind kind, std::string_view value) {
  switch (kind) {
    case Kind::Text:
    case Kind::Path:
    case Kind::TextList:
      return velka::text::is_valid_utf8(value) ? "" : "invalid value: not valid UTF-8";
    case Kind::Unsigned:
      if (parse_unsigned(value)) return "";
      // Minus is not allowed here, so "-1" gets the "non-negative" message instead of "too large".
      if (looks_numeric(value, false))
        return "invalid value " + quoted(value) + ": number too large (at most 18446744073709551615)";
      return "invalid value " + quoted(value) + ": expected a non-negative whole number (digits, optional '+')";
    case Kind::Signed:
      if (parse_signed(value)) return "";
      if (looks_numeric(value, true)) return "invalid value " + quoted(value) + ": number out of 64-bit range";
      return "invalid value " + quoted(value) + ": expected a whole number";
    case Kind::Byte:
      if (parse_byte(value)) return "";
      // Covers "-1" and "300", and also numbers too long for 64 bits, since only the syntax is
      // tested.
      if (looks_numeric(value, true)) return "invalid value " + quoted(value) + ": not in 0..=255";
      return "invalid value " + quoted(value) + ": expected a whole number in 0..=255";
    case Kind::Flag:
      return value == "true" || value == "false" ? "" : "invalid value " + quoted(value) + ": flags take no value";
  }
  return "invalid value " + quoted(value);
}

}  // namespace velka::cli
