#pragma once
// The value kinds of the command line and their strict conversions. CLI11's
// own conversions are lenient (they take "0x10", "1e3", "-1" for unsigned
// fields, ...), so every value is checked and converted here instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velka::cli {

enum class Kind {
  Text,      // any valid UTF-8, the empty text included
  Path,      // as Text, held as a file-system path
  Unsigned,  // digits with an optional leading "+", 0 .. 2^64-1
  Signed,    // optional sign and digits, the whole signed 64-bit range
  Byte,      // written like Signed, accepted only in 0 .. 255
  Flag,      // takes no value; "true"/"false" only as declared defaults
  TextList,  // Text, repeatable, in command-line order
};

// Strict decimal conversions; nullopt when `s` is not of the kind or out of range.
std::optional<std::uint64_t> parse_unsigned(std::string_view s);
std::optional<std::int64_t> parse_signed(std::string_view s);
std::optional<std::uint8_t> parse_byte(std::string_view s);

// Why `value` is not a valid value of `kind`, or "" when it is.
std::string value_error(Kind kind, std::string_view value);

}  // namespace velka::cli
