/*
 * Works on UTF-8 text that may be ill-formed, without ever failing on it. The base is
 * decode_next(), which reports either one character or one ill-formed piece together with its
 * size, so a scan can step by that size whatever the input. Functions that build a new string
 * either copy ill-formed pieces or put a replacement character in their place, while trimming
 * stops at them. Results made of string views point into the caller's text and live only as long
 * as it does.
 */
#include "shared/core/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

namespace velka::text {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of a sequence by its lead byte and the allowed range of its second
// byte; the narrowed ranges exclude overlong forms, surrogates and values
// above U+10FFFF. Length 0 marks a byte that can never start a character.
struct Lead {
  std::size_t length;
  unsigned char second_min;
  unsigned char second_max;
};

// The tests run upwards and each relies on those before it. Bytes 0x80 to 0xC1 get length 0: they
// are continuation bytes, or leads that could only begin overlong forms. After 0xED the second
// byte ends at 0x9F, because 0xA0 would begin the surrogates at U+D800.
Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

// Size 0 comes back only at or past the end, so a loop that checks its position first moves on by
// at least one byte each time.
Decoded decode_next(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {0, 0, true};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t avail = text.size() - pos;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  const Lead lead = lead_of(b0);
  if (lead.length == 0) return {kReplacementChar, 1, false};
  // Keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the mask 0x0F,
  // leaving 2; the next bytes make it 0x82 and then 0x20AC.
  char32_t cp = b0 & (0xFF >> (lead.length + 1));
  for (std::size_t i = 1; i < lead.length; ++i) {
    // The maximal ill-formed prefix ends at the first byte that cannot
    // continue the sequence; that byte starts the next decode.
    if (i >= avail) return {kReplacementChar, i, false};
    const unsigned char b = p[i];
    const bool ok = i == 1 ? (b >= lead.second_min && b <= lead.second_max) : is_continuation(b);
    // For E2 82 41 this returns size 2, and the 'A' is decoded by the next call.
    if (!ok) return {kReplacementChar, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, lead.length, true};
}

// Surrogates and values above U+10FFFF have no UTF-8 form, so they are replaced first and the
// output stays well-formed. U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    // ASCII runs are the common case: skip them eight bytes at a time
    // without decoding.
    if (pos + 8 <= n) {
      std::uint64_t word;
      // Copied because the position need not be aligned for a 64-bit read.
      std::memcpy(&word, text.data() + pos, 8);
      // The mask holds the top bit of each byte, so zero means eight ASCII bytes in either byte
      // order.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Decoded d = decode_next(text, pos);
    if (!d.valid) return false;
    pos += d.size;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // Only a first guess: a replacement character can be longer than the bytes it stands for, and
  // the string then grows.
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_next(text, pos);
    if (d.valid) {
      out.append(text.substr(pos, d.size));
    } else {
      append_utf8(out, kReplacementChar);
    }
    pos += d.size;
  }
  return out;
}

// U+200B, the zero width space, lies just past the last range and does not count as white space.
bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_next(text, pos);
    if (!d.valid || !is_white_space(d.code_point)) break;
    pos += d.size;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last character (at most three
    // continuation bytes) and check that it decodes to exactly the tail.
    std::size_t start = end - 1;
    // Looks at no more than four bytes, the longest UTF-8 sequence. For 'a' followed by E3 80 80
    // (U+3000), start goes from 3 to 1, three bytes decode up to the end, and the text is cut to
    // "a".
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const Decoded d = decode_next(text, start);
    // The size check stops at stray continuation bytes, where the character found ends before the
    // tail does.
    if (!d.valid || start + d.size != end || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::size_t ifind_ascii(std::string_view hay, std::string_view needle, std::size_t from) {
  constexpr std::size_t npos = std::string_view::npos;
  // An empty needle matches at `from` itself, the end of the text included.
  if (needle.empty()) return from <= hay.size() ? from : npos;
  if (hay.size() < needle.size()) return npos;
  // Candidates are the bytes equal to the needle's first byte in either case.
  const char lo = ascii_lower(needle[0]);
  const char up = (lo >= 'a' && lo <= 'z') ? static_cast<char>(lo - 'a' + 'A') : lo;
  // Cannot wrap, thanks to the length test above. A `from` beyond it skips the loop and gives
  // npos.
  const std::size_t last = hay.size() - needle.size();
  for (std::size_t i = from; i <= last; ++i) {
    if (hay[i] != lo && hay[i] != up) continue;
    if (iequals_ascii(hay.substr(i, needle.size()), needle)) return i;
  }
  return npos;
}

// Compares single bytes, so `blanks` must hold ASCII only; a longer character in it could match
// part of another one. When nothing but blanks is found, the result is an empty view at the start
// of `text`.
std::string_view trim_ascii(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return text.substr(0, 0);
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {

// Covers the C0 controls but for tab and line feed, DEL with the C1 controls, and the marks that
// change text direction. Carriage return is among them, as it would let later text overwrite the
// line.
bool unsafe_on_terminal(char32_t cp) {
  if (cp < 0x20) return cp != '\t' && cp != '\n';
  if (cp >= 0x7F && cp <= 0x9F) return true;
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

// Replaces only the control character itself: an ESC followed by "[31m" becomes a replacement
// character and the plain text "[31m".
std::string for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (auto c : CodePoints(text)) {
    if (!c.valid || unsafe_on_terminal(c.code_point)) {
      append_utf8(out, kReplacementChar);
    } else {
      out.append(text.substr(c.offset, c.size));
    }
  }
  return out;
}

// Returns at most `limit` bytes. For 61 C3 A9 and limit 2, the byte at 2 is a continuation, so the
// cut moves to 1; the character there would end at 3, past the limit, and only "a" is kept.
std::string_view cut_at_byte_limit(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  // A cut before a continuation byte would split a character; the lead byte
  // is at most three bytes back. Stray continuation bytes of invalid text
  // are not part of any character, so the walk stops after three.
  for (int back = 0; back < 3 && cut > 0 && is_continuation(static_cast<unsigned char>(text[cut])); ++back) {
    --cut;
  }
  if (cut < limit) {
    const Decoded d = decode_next(text, cut);
    // The bytes stepped over were no character crossing the limit, so nothing would be split and
    // the full length is used.
    if (!d.valid || cut + d.size <= limit) cut = limit;
  }
  return text.substr(0, cut);
}

// Counts a word at each change from white space to anything else; ill-formed bytes count as part
// of a word.
std::size_t count_words(std::string_view s) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    bool space;
    // ASCII first: most text is, and it needs no decoding.
    if (static_cast<unsigned char>(c) < 0x80) {
      space = is_ascii_space(c);
      ++i;
    } else {
      const Decoded d = decode_next(s, i);
      space = d.valid && is_white_space(d.code_point);
      i += d.size;
    }
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (auto c : CodePoints(text)) {
    if (c.valid && is_white_space(c.code_point)) {
      // Stays false while nothing has been written, which drops leading white space. A blank is
      // written only before a following character, so trailing white space goes too: "  a \n b "
      // becomes "a b".
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out.append(text.substr(c.offset, c.size));
  }
  return out;
}

// Line feeds are all kept, so the number of lines does not change. A carriage return before one is
// white space and goes: "a \r\nb " becomes "a\nb".
std::string trim_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    out.append(trim_end(line));
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

// A final line feed opens no further line: "a\r\n\nb\n" gives "a", "" and "b", and empty text
// gives no lines at all. A carriage return is dropped only right before a line feed, and only one
// of them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match at the same position forever.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The search goes on behind each match and never looks at inserted text: replacing "aa" by "b"
  // in "aaa" gives "ba".
  for (std::size_t at; (at = text.find(from, pos)) != std::string_view::npos; pos = at + from.size()) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

namespace {

// Created once; newlocale's result is immutable and safe to share.
locale_t utf8_ctype() {
  // Null when the system lacks this locale, so callers must test the result.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (auto it = CodePoints(s).begin(), end = CodePoints(s).end(); it != end; ++it) ++n;
  return n;
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> out;
  // npos means that no word is open; otherwise this is the offset where the current one began.
  std::size_t begin = std::string_view::npos;
  for (auto c : CodePoints(s)) {
    const bool space = c.valid && is_white_space(c.code_point);
    if (!space && begin == std::string_view::npos) begin = c.offset;
    if (space && begin != std::string_view::npos) {
      out.push_back(s.substr(begin, c.offset - begin));
      begin = std::string_view::npos;
    }
  }
  // A word that reaches the end of the text has no white space behind it to close it in the loop.
  if (begin != std::string_view::npos) out.push_back(s.substr(begin));
  return out;
}

void append_lower(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += ascii_lower(static_cast<char>(cp));
    return;
  }
  // U+0130 becomes two code points, 'i' and the combining dot U+0307, which towlower_l cannot
  // return as it maps one to one.
  if (cp == 0x130) {
    out += "i\xCC\x87";
    return;
  }
  // Without the locale, characters beyond ASCII are appended unchanged.
  if (const locale_t loc = utf8_ctype(); loc != static_cast<locale_t>(0))
    cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
  append_utf8(out, cp);
}

// Each code point is mapped without regard to its neighbours, so a capital sigma at the end of a
// word becomes the ordinary small sigma, not the final form.
std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const auto& c : CodePoints(text)) append_lower(out, c.valid ? c.code_point : kReplacementChar);
  return out;
}

}  // namespace velka::text
