#include "shared/core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velka::text {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, LossyConversionReplacesEachMaximalIllFormedSequence) {
  static const struct {
    const char* in;
    std::string want;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE5\xA8\x81\xE8\x83\x81 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE5\xA8\x81\xE8\x83\x81 \xF0\x9F\x98\x80"},
      {"a\x80" "b", "a" + kFffd + "b"},
      {"\xC0\xAF", kFffd + kFffd},                     // overlong lead bytes are never valid
      {"\xE0\x80\x80", kFffd + kFffd + kFffd},          // overlong three-byte form
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},          // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xE2\x82", kFffd},                              // truncated at the end: one replacement
      {"\xE2\x82x", kFffd + "x"},
      {"\xF0\x9F\x98", kFffd},
      {"\xFF\xFE", kFffd + kFffd},
      // The example of the Unicode standard for the U+FFFD substitution.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.want) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.want == c.in) << c.in;
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.in)));
  }
  EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3)));
}

TEST(Utf8, DecodeNextAndCodePoints) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80";
  struct Want {
    std::size_t offset;
    char32_t cp;
    std::size_t size;
    bool valid;
  };
  const std::vector<Want> want = {
      {0, U'a', 1, true}, {1, 0xE9, 2, true}, {3, 0x20AC, 3, true}, {6, 0x1F600, 4, true}, {10, 0xFFFD, 1, false}};
  std::vector<Want> got;
  for (const auto& c : CodePoints(s)) got.push_back({c.offset, c.code_point, c.size, c.valid});
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].offset, want[i].offset);
    EXPECT_EQ(got[i].cp, want[i].cp);
    EXPECT_EQ(got[i].size, want[i].size);
    EXPECT_EQ(got[i].valid, want[i].valid);
  }
  EXPECT_EQ(decode_next(s, s.size()).size, 0u);
  EXPECT_EQ(decode_next(s, 99).size, 0u);
  // Starting inside a character sees a stray continuation byte.
  EXPECT_FALSE(decode_next(s, 2).valid);
  EXPECT_EQ(CodePoints("").begin(), CodePoints("").end());

  std::string round;
  for (char32_t cp : {U'a', char32_t(0xE9), char32_t(0x20AC), char32_t(0x1F600)}) append_utf8(round, cp);
  EXPECT_EQ(round, s.substr(0, 10));
  std::string bad;
  append_utf8(bad, 0xD800);
  append_utf8(bad, 0x110000);
  EXPECT_EQ(bad, kFffd + kFffd);
}

TEST(Trim, UsesUnicodeWhiteSpace) {
  static const struct {
    const char* in;
    const char* both;
    const char* start;
    const char* end;
  } cases[] = {
      {"", "", "", ""},
      {" \t\r\n\v\f", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      // NBSP, ideographic space, line separator, NEL, narrow NBSP, en quad.
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85\xE2\x80\xAF\xE2\x80\x80", "x",
       "x\xE2\x80\xA8\xC2\x85\xE2\x80\xAF\xE2\x80\x80", "\xC2\xA0\xE3\x80\x80x"},
      // Zero-width space and the byte-order mark are not White_Space.
      {"\xE2\x80\x8B" "a\xEF\xBB\xBF", "\xE2\x80\x8B" "a\xEF\xBB\xBF", "\xE2\x80\x8B" "a\xEF\xBB\xBF",
       "\xE2\x80\x8B" "a\xEF\xBB\xBF"},
      // Invalid bytes are kept, even a stray continuation byte next to a space.
      {" \x80 ", "\x80", "\x80 ", " \x80"},
      {"\xC2 ", "\xC2", "\xC2 ", "\xC2"},
      {"\xE3\x80", "\xE3\x80", "\xE3\x80", "\xE3\x80"},
      {"\xE5\xA8\x81 ", "\xE5\xA8\x81", "\xE5\xA8\x81 ", "\xE5\xA8\x81"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
  for (char32_t cp : {0x1680, 0x2000, 0x200A, 0x2029, 0x205F, 0x3000}) EXPECT_TRUE(is_white_space(cp)) << static_cast<unsigned>(cp);
  for (char32_t cp : {0x200B, 0x2060, 0xFEFF, 0x180E, 0x1F}) EXPECT_FALSE(is_white_space(cp)) << static_cast<unsigned>(cp);
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lower("AbZ@[`{ \xC3\x89"), "abz@[`{ \xC3\x89");
  EXPECT_EQ(ascii_upper("abz@[`{ \xC3\xA9"), "ABZ@[`{ \xC3\xA9");
}

TEST(ReplaceAll, LeftToRightWithoutRescanning) {
  static const struct {
    const char* in;
    const char* from;
    const char* to;
    const char* want;
  } cases[] = {
      {"a<br>b<br>", "<br>", "\n\n", "a\n\nb\n\n"},
      {"no match", "<p>", "\n", "no match"},
      {"aaa", "aa", "b", "ba"},                 // occurrences do not overlap
      {"key", "k", "<key>", "<key>ey"},         // what comes in is not searched again
      {"[.][.]", "[.]", ".", ".."},
      {"unchanged", "", "x", "unchanged"},      // an empty pattern matches nothing
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_all(c.in, c.from, c.to), c.want) << c.in << " / " << c.from;
}

TEST(CharProps, LettersDigitsAndCase) {
  static const struct {
    char32_t cp;
    bool alphabetic, upper, alnum;
  } cases[] = {
      {U'a', true, false, true},   {U'Z', true, true, true},    {U'7', false, false, true},
      {U'_', false, false, false}, {0xE9, true, false, true},   {0xC9, true, true, true},   // é É
      {0x5A01, true, false, true},  // 威
      {0x3000, false, false, false}, {kReplacementChar, false, false, false},
      {0x01C5, true, false, true},    // ǅ, a titlecase letter, is not upper case
      {0x1F88, true, false, true},    // ᾈ, titlecase too
      {0x0663, false, false, true},   // ٣, an Arabic-Indic digit, is no letter
      {0x096B, false, false, true},   // ५, a Devanagari digit
      {0x0301, false, false, false},  // a combining acute accent
      {0x24B6, true, true, true},     // Ⓐ: Alphabetic and Uppercase beside its category
      {0x216B, true, true, true},     // Ⅻ, a letter number
      {0x00B2, false, false, true},   // ², another number
      {0x3134A, true, false, true},   // the last ideograph of plane 3
      {0x1D7CE, false, false, true},  // a mathematical digit of plane 1
      {0xE0041, false, false, false}, // a tag character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic) << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_upper(c.cp), c.upper) << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_alnum(c.cp), c.alnum) << static_cast<unsigned>(c.cp);
  }
}

TEST(CharProps, CountsAndWords) {
  // "Été 威胁 42" then a stray byte: an ill-formed byte is one character, not a letter.
  const std::string s = "\xC3\x89t\xC3\xA9 \xE5\xA8\x81\xE8\x83\x81\xE3\x80\x80" "42 \x80";
  EXPECT_EQ(count_chars(s), 11u);
  const LetterCounts n = count_letters(s);
  EXPECT_EQ(n.alphabetic, 5u);
  EXPECT_EQ(n.lower, 2u);
  // ǅ is cased but neither upper nor lower case; ª is lower case.
  EXPECT_EQ(count_letters("\xC7\x85\xC2\xAA").lower, 1u);
  EXPECT_EQ(split_words(s), (std::vector<std::string_view>{"\xC3\x89t\xC3\xA9", "\xE5\xA8\x81\xE8\x83\x81",
                                                          "42", "\x80"}));
  EXPECT_TRUE(split_words(" \t\n").empty());
}

TEST(CutAtByteLimit, NeverSplitsACharacter) {
  const std::string s = "a\xC3\xA9\xE5\xA8\x81\xF0\x9F\x98\x80";  // a é 威 😀 : 1+2+3+4 bytes
  static const struct {
    std::size_t limit;
    std::size_t want;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {9, 6}, {10, 10}, {100, 10}};
  for (const auto& c : cases) EXPECT_EQ(cut_at_byte_limit(s, c.limit).size(), c.want) << c.limit;

  // 2000 bytes of 3-byte characters cut at 1800, which is a boundary.
  std::string cjk;
  for (int i = 0; i < 666; ++i) cjk += "\xE6\x83\x85";
  EXPECT_EQ(cut_at_byte_limit(cjk, 1800).size(), 1800u);
  EXPECT_EQ(cut_at_byte_limit(cjk, 1799).size(), 1797u);
  // Ill-formed input is cut at the limit; there is no character to keep whole.
  EXPECT_EQ(cut_at_byte_limit("\x80\x80\x80\x80\x80", 3).size(), 3u);
}

TEST(DisplayWidth, WideZeroAndNarrow) {
  static const struct {
    const char* in;
    std::size_t want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE5\xA8\x81\xE8\x83\x81\xE6\x83\x85\xE6\x8A\xA5", 8},  // 威胁情报
      {"\xEF\xBC\xA1", 2},                                     // fullwidth A
      {"\xED\x95\x9C", 2},                                     // Hangul syllable
      {"\xF0\x9F\x98\x80", 2},                                 // emoji
      {"\xF0\xA0\x80\x80", 2},                                 // CJK extension B
      {"e\xCC\x81", 1},                                        // e + combining acute
      {"a\xE2\x80\x8B" "b", 2},                                // zero-width space
      {"\xEF\xBB\xBF" "a", 1},                                 // byte-order mark
      {"a\xE2\x80\x8D" "b", 2},                                // zero-width joiner
      {"\xC3\xA9\xE2\x80\xA2\xE2\x94\x80", 3},                 // é • ─
      {"\xC2\xAD", 1},                                         // soft hyphen is drawn
      {"a\tb\x7F", 2},                                         // controls take no column
      {"\x80\xE2\x82", 2},                                     // one column per replacement
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.in), c.want) << c.in;
}

TEST(SplitLines, LineFeedConvention) {
  using V = std::vector<std::string_view>;
  static const struct {
    const char* in;
    V want;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\r", {"a\rb\r"}},  // a carriage return not before a line feed stays
      {"a\r\r\nb", {"a\r", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace velka::text

TEST(ForTerminal, ControlAndBidiCharactersBecomeReplacement) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"plain title", "plain title"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"\x1B[2J\x1B]0;x\x07title", "\xEF\xBF\xBD[2J\xEF\xBF\xBD]0;x\xEF\xBF\xBDtitle"},
      {"over\rwrite", "over\xEF\xBF\xBDwrite"},
      {"del\x7F", "del\xEF\xBF\xBD"},
      {"c1 \xC2\x9B", "c1 \xEF\xBF\xBD"},                                   // U+009B CSI
      {"rlo \xE2\x80\xAEtxt.exe", "rlo \xEF\xBF\xBDtxt.exe"},                // U+202E
      {"iso \xE2\x81\xA6x\xE2\x81\xA9", "iso \xEF\xBF\xBDx\xEF\xBF\xBD"},  // U+2066, U+2069
      {"bad \xFF utf8", "bad \xEF\xBF\xBD utf8"},
      {"\xE5\xA8\x81\xE8\x83\x81 \xC3\xA9", "\xE5\xA8\x81\xE8\x83\x81 \xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(velka::text::for_terminal(c.in), c.want) << c.in;
}
