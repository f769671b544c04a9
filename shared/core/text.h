#pragma once
// UTF-8 text helpers shared by the whole program. Text is UTF-8 in
// std::string / std::string_view; lengths, limits and offsets are bytes.
//
// Invalid input never throws: decoding treats each maximal ill-formed
// subsequence (the longest prefix of a valid sequence, at least one byte) as
// one U+FFFD, the same substitution a lossy conversion makes.
//
// All functions are pure and thread-safe; none depends on the process locale.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace velka::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded character. `size` is the number of bytes it takes (0 only at the
// end of the text); `valid` is false for an ill-formed sequence, which then
// decodes as U+FFFD.
struct Decoded {
  char32_t code_point = 0;
  std::size_t size = 0;
  bool valid = true;
};

// Decodes the character starting at byte `pos`. At or past the end of the text
// the result has size 0. `pos` inside a character gives an invalid
// one-byte result (a stray continuation byte).
Decoded decode_next(std::string_view text, std::size_t pos);

// Appends the UTF-8 encoding of `cp` (U+FFFD for surrogates and values above
// U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// Iterates the characters of a text: `for (auto c : CodePoints(s))` gives
// each character with its byte offset.
class CodePoints {
 public:
  struct Char {
    std::size_t offset = 0;
    char32_t code_point = 0;
    std::size_t size = 0;
    bool valid = true;
  };

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Char;
    using difference_type = std::ptrdiff_t;
    using pointer = const Char*;
    using reference = const Char&;

    iterator() = default;
    iterator(std::string_view text, std::size_t pos) : text_(text) { load(pos); }
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    iterator& operator++() {
      load(current_.offset + current_.size);
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.current_.offset == b.current_.offset;
    }

   private:
    void load(std::size_t pos) {
      Decoded d = decode_next(text_, pos);
      current_ = Char{pos < text_.size() ? pos : text_.size(), d.code_point, d.size, d.valid};
    }
    std::string_view text_;
    Char current_;
  };

  explicit CodePoints(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

bool is_valid_utf8(std::string_view text);
// The text with every ill-formed sequence replaced by U+FFFD; valid text is
// returned unchanged.
std::string to_valid_utf8(std::string_view text);

// Unicode White_Space property (25 characters, ASCII tab to carriage return,
// blank, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). Zero-width space U+200B is not white space.
bool is_white_space(char32_t cp);

// Remove White_Space characters at both ends / the start / the end. The
// result is a view into `text`. Invalid bytes are not white space.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Case mapping of the ASCII letters only; all other bytes are kept.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Byte-wise ASCII helpers for names whose rules are ASCII's (header fields,
// charset labels, tag and attribute names, URL schemes, rule keywords).
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// The C locale's white space: blank, tab, line feed, vertical tab, form
// feed, carriage return.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// HTML's and CSS's white space: the same without the vertical tab.
constexpr bool is_html_space(char c) { return c != '\v' && is_ascii_space(c); }
// XML's white space (and that of mail and HTTP dates): blank, tab,
// carriage return, line feed.
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Equal when ASCII letters are compared without regard to case.
constexpr bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
constexpr bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}
constexpr bool iends_with_ascii(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}
// The first position at or after `from` where `needle` occurs, ASCII
// letters compared without regard to case; npos when there is none (an
// empty needle is found at `from` when `from` is within the text).
std::size_t ifind_ascii(std::string_view hay, std::string_view needle, std::size_t from = 0);
inline bool icontains_ascii(std::string_view hay, std::string_view needle) {
  return ifind_ascii(hay, needle) != std::string_view::npos;
}
// `text` without the leading and trailing bytes that are in `blanks`
// (by default HTTP's optional white space, blank and tab).
std::string_view trim_ascii(std::string_view text, std::string_view blanks = " \t");

// Every occurrence of `from` replaced by `to`, left to right; what `to`
// brings in is not searched again. An empty `from` leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The full Unicode lower-case mapping, for matching that ignores case:
// the simple mappings of the C.UTF-8 tables plus the one full mapping that
// differs (U+0130 becomes "i" and a combining dot above); no context rules
// (a final sigma stays σ). Bytes that are not valid UTF-8 become U+FFFD.
std::string unicode_lower(std::string_view text);
// Appends the lower-case form of one code point.
void append_lower(std::string& out, char32_t cp);

// Unicode's Alphabetic and Uppercase properties (so a titlecase letter such
// as U+01C5 is not upper case, and a digit of any script is no letter).
// Read from the pattern engine's tables, a block of 4096 characters at a
// time on first use.
bool is_alphabetic(char32_t cp);
bool is_upper(char32_t cp);
// Alphabetic, or a number of any script (general category N: decimal
// digits, letter numbers, other numbers such as U+00B2).
bool is_alnum(char32_t cp);

// Characters (code points; an ill-formed byte counts as one).
std::size_t count_chars(std::string_view text);
// Characters with the Alphabetic property, and those with the Lowercase
// property; an ill-formed byte is neither.
struct LetterCounts {
  std::size_t alphabetic = 0;
  std::size_t lower = 0;
};
LetterCounts count_letters(std::string_view text);

// The longest prefix of at most `limit` bytes that does not end inside a
// character: when the limit falls inside a multi-byte character the cut moves
// back to that character's first byte.
std::string_view cut_at_byte_limit(std::string_view text, std::size_t limit);

// Outside text made safe to print on a terminal: C0 control characters
// other than tab and line feed, DEL, C1 controls and the bidirectional
// embedding, override and isolate marks become U+FFFD, and so does every
// ill-formed sequence. A feed title can then neither move the cursor, rewrite
// a line with a carriage return nor reorder what follows it. Stored data keeps
// the text as received; only console output goes through this.
std::string for_terminal(std::string_view text);

// Terminal column width: East Asian Wide and Fullwidth characters count 2;
// non-spacing and enclosing combining marks, format characters (zero-width
// space, joiners, byte-order mark...), Hangul medial vowels / final
// consonants and control characters count 0; everything else, including
// each U+FFFD that stands for an ill-formed sequence, counts 1.
std::size_t display_width(char32_t cp);
std::size_t display_width(std::string_view text);

// Words: maximal runs of characters that are not White_Space (an invalid
// byte counts as part of a word).
std::size_t count_words(std::string_view text);

// The words of count_words, in order; the views point into `text`.
std::vector<std::string_view> split_words(std::string_view text);

// Runs of White_Space characters made one blank, none at either end.
std::string collapse_white_space(std::string_view text);

// Text whose lines must stay as written (code, preformatted text): every
// line with its trailing white space removed, lines joined with line feeds
// (a carriage return before a line feed goes with it).
std::string trim_line_ends(std::string_view text);

// Splits into lines: a line is the text between line feeds, a carriage return
// right before a line feed removed; a final line feed adds no empty line.
// So "" gives no line, "a\n" gives {"a"}, "a\r\n\nb" gives {"a", "", "b"}.
// The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace velka::text
