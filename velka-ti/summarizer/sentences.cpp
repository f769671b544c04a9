#include "velka-ti/summarizer/sentences.h"

#include <algorithm>
#include <array>

#include "shared/core/text.h"

namespace velka::summarizer {

namespace {

constexpr std::array<std::string_view, 20> kAbbreviations = {
    "mr", "ms", "dr", "sr", "jr", "st", "vs", "no", "al", "pp",
    "mrs", "etc", "i.e", "e.g", "u.s", "u.k", "inc", "ltd", "fig", "prof"};

bool is_terminator(char c) { return c == '.' || c == '!' || c == '?'; }

bool is_closer(char32_t cp) {
  return cp == U'"' || cp == U'\'' || cp == U')' || cp == U']' || cp == 0x00BB || cp == 0x2019 || cp == 0x201D;
}

bool is_space(const text::Decoded& d) { return d.valid && text::is_white_space(d.code_point); }

// The text with no-break spaces as blanks and zero-width characters gone.
std::string normalise(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (auto c : text::CodePoints(in)) {
    if (c.valid && c.code_point == 0x00A0) {
      out += ' ';
    } else if (c.valid && (c.code_point == 0x200B || c.code_point == 0x200C || c.code_point == 0x200D ||
                           c.code_point == 0xFEFF)) {
      continue;
    } else {
      out.append(in.substr(c.offset, c.size));
    }
  }
  return out;
}

bool keeps(const text::Decoded& d) { return d.valid && (d.code_point == U'.' || text::is_alnum(d.code_point)); }

// The abbreviation test on the word core: the word without the characters
// at its ends that are neither alphanumeric nor a full stop.
bool is_abbreviation(std::string_view core) {
  // Every listed word is at most four ASCII letters; a lower-case mapping
  // never shrinks a character below one byte, so longer cores cannot match.
  if (core.empty() || core.size() > 16) return false;
  const std::string lower = text::unicode_lower(core);
  return std::find(kAbbreviations.begin(), kAbbreviations.end(), lower) != kAbbreviations.end();
}

bool is_ascii_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }

}  // namespace

std::optional<std::pair<std::size_t, char32_t>> next_non_space_char(std::string_view s, std::size_t offset) {
  while (offset < s.size()) {
    text::Decoded d = text::decode_next(s, offset);
    if (!is_space(d)) return std::make_pair(offset, d.code_point);
    offset += d.size;
  }
  return std::nullopt;
}

std::vector<std::string> split_sentences(std::string_view input) {
  std::vector<std::string> out;
  const std::string normalised = normalise(input);
  const std::string_view s = text::trim(normalised);
  if (s.empty()) return out;

  auto emit = [&](std::size_t from, std::size_t to) {
    std::string_view piece = text::trim(s.substr(from, to - from));
    if (!piece.empty()) out.emplace_back(piece);
  };

  // One forward pass. Besides the sentence start it keeps what the rules
  // look back for, so no terminator walks back over the text: the last
  // character that is not white space, and of the current word (the text
  // after the last white space) the first and the end of the last
  // character that the abbreviation core keeps.
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t start = 0;
  std::optional<char32_t> last_non_space;
  std::size_t first_kept = npos;
  std::size_t last_kept_end = npos;
  std::size_t i = 0;
  while (i < s.size()) {
    const text::Decoded d = text::decode_next(s, i);
    const std::size_t e = i + d.size;
    if (d.valid && d.size == 1 && is_terminator(s[i])) {
      bool brk = true;
      const auto next = next_non_space_char(s, e);
      if (last_non_space && next && is_ascii_digit(*last_non_space) && is_ascii_digit(next->second)) brk = false;
      if (brk && first_kept != npos && is_abbreviation(s.substr(first_kept, last_kept_end - first_kept))) brk = false;
      std::optional<std::pair<std::size_t, char32_t>> after;
      std::size_t j = e;
      if (brk) {
        while (j < s.size()) {
          text::Decoded c = text::decode_next(s, j);
          if (!c.valid || !is_closer(c.code_point)) break;
          j += c.size;
        }
        after = next_non_space_char(s, j);
        brk = !after || text::is_upper(after->second) || is_ascii_digit(after->second) ||
              s.substr(j, after->first - j).find('\n') != std::string_view::npos;
      }
      if (brk) {
        emit(start, j);
        start = after ? after->first : s.size();
      }
    }
    // What a later terminator sees of this character.
    if (is_space(d)) {
      first_kept = last_kept_end = npos;
    } else {
      last_non_space = d.code_point;
      if (keeps(d)) {
        if (first_kept == npos) first_kept = i;
        last_kept_end = e;
      }
    }
    i = e;
  }
  if (start < s.size()) emit(start, s.size());
  return out;
}

}  // namespace velka::summarizer
