// Unicode character properties, read from the pattern engine's tables.
//
// The C library's tables would do for most characters, but they count the
// titlecase letters (U+01C5 and the like) as upper and lower case and the
// decimal digits of other scripts as letters. PCRE2 carries Unicode's own
// properties. A property is read block by block, on the first question
// about a character of the block, by matching its runs over the block's
// characters: a text touches few blocks, so no run pays for all of them.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "shared/core/regex.h"
#include "shared/core/text.h"

namespace velka::text {

namespace {

// No character above plane 3 is a letter, a number or cased: planes 4 to 13
// are unassigned, plane 14 holds tags and variation selectors, 15 and 16
// private use.
constexpr char32_t kPropertiesEnd = 0x40000;
constexpr unsigned kBlockBits = 12;
constexpr char32_t kBlockSize = 1u << kBlockBits;

class Property {
 public:
  // `run` matches one or more characters that have the property.
  explicit Property(std::string_view run) : run_(run) {}
  ~Property() {
    for (auto& b : blocks_) delete b.load();
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  // Thread-safe: two threads may read a block at once; one copy is kept.
  bool contains(char32_t cp) const {
    if (cp >= kPropertiesEnd) return false;
    const Bits* bits = blocks_[cp >> kBlockBits].load(std::memory_order_acquire);
    if (!bits) bits = read_block(cp >> kBlockBits);
    const char32_t at = cp & (kBlockSize - 1);
    return ((*bits)[at / 64] >> (at % 64)) & 1u;
  }

 private:
  using Bits = std::array<std::uint64_t, kBlockSize / 64>;

  const Bits* read_block(char32_t block) const {
    auto bits = std::make_unique<Bits>();
    std::string chars;
    chars.reserve(4 * kBlockSize);
    for (char32_t cp = block << kBlockBits; cp < (block + 1) << kBlockBits; ++cp) {
      if (cp < 0xD800 || cp > 0xDFFF) append_utf8(chars, cp);
    }
    run_.for_each(chars, [&](const RegexMatch& m) {
      for (auto c : CodePoints(m.str())) {
        const char32_t at = c.code_point & (kBlockSize - 1);
        (*bits)[at / 64] |= std::uint64_t{1} << (at % 64);
      }
    });
    const Bits* expected = nullptr;
    if (blocks_[block].compare_exchange_strong(expected, bits.get(), std::memory_order_acq_rel)) {
      return bits.release();
    }
    return expected;
  }

  Regex run_;
  mutable std::array<std::atomic<const Bits*>, kPropertiesEnd / kBlockSize> blocks_{};
};

bool is_ascii_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }

bool is_lower(char32_t cp) {
  if (cp < 0x80) return cp >= U'a' && cp <= U'z';
  static const Property lower(R"(\p{Lowercase}+)");
  return lower.contains(cp);
}

}  // namespace

bool is_alphabetic(char32_t cp) {
  if (cp < 0x80) return is_ascii_alpha(static_cast<char>(cp));
  static const Property alphabetic(R"(\p{Alphabetic}+)");
  return alphabetic.contains(cp);
}

bool is_upper(char32_t cp) {
  if (cp < 0x80) return cp >= U'A' && cp <= U'Z';
  static const Property upper(R"(\p{Uppercase}+)");
  return upper.contains(cp);
}

bool is_alnum(char32_t cp) {
  if (cp < 0x80) return is_ascii_alpha(static_cast<char>(cp)) || is_ascii_digit(cp);
  static const Property alnum(R"([\p{Alphabetic}\p{N}]+)");
  return alnum.contains(cp);
}

LetterCounts count_letters(std::string_view s) {
  LetterCounts n;
  for (auto c : CodePoints(s)) {
    if (!c.valid) continue;
    n.alphabetic += is_alphabetic(c.code_point) ? 1 : 0;
    n.lower += is_lower(c.code_point) ? 1 : 0;
  }
  return n;
}

}  // namespace velka::text
