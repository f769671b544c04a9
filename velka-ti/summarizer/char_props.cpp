/*
 * Classifies code points and divides text into words and characters. ASCII is decided by plain
 * ranges, other code points by the C library's wide-character tests in a fixed locale, so the
 * process locale has no influence. The text functions walk code points but work with byte offsets,
 * and the words they return are views into the caller's text.
 */
#include "velka-ti/summarizer/char_props.h"

#include <locale.h>
#include <wctype.h>

#include "shared/core/text.h"

namespace velka::summarizer {

namespace {

locale_t utf8_locale() {
  // Created once, on first use, and kept for the life of the process. newlocale returns 0 when the
  // locale is not available.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

template <class AsciiTest, class WideTest>
bool classify(char32_t cp, AsciiTest ascii, WideTest wide) {
  if (cp < 0x80) return ascii(static_cast<char>(cp));
  const locale_t loc = utf8_locale();
  // Without the locale, each code point from 0x80 up fails the test, while ASCII still works.
  return loc != static_cast<locale_t>(0) && wide(static_cast<wint_t>(cp), loc);
}

}  // namespace

bool is_alphabetic(char32_t cp) {
  return classify(
      cp, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); },
      [](wint_t c, locale_t l) { return iswalpha_l(c, l) != 0; });
}

bool is_upper(char32_t cp) {
  return classify(
      cp, [](char c) { return c >= 'A' && c <= 'Z'; }, [](wint_t c, locale_t l) { return iswupper_l(c, l) != 0; });
}

bool is_alnum(char32_t cp) {
  return classify(
      cp,
      [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); },
      [](wint_t c, locale_t l) { return iswalnum_l(c, l) != 0; });
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> out;
  // npos means "not inside a word". For "ab  c", begin is 0, the word ends at 2, and begin becomes
  // 4.
  std::size_t begin = std::string_view::npos;
  for (auto c : text::CodePoints(s)) {
    const bool space = c.valid && text::is_white_space(c.code_point);
    if (!space && begin == std::string_view::npos) begin = c.offset;
    if (space && begin != std::string_view::npos) {
      out.push_back(s.substr(begin, c.offset - begin));
      begin = std::string_view::npos;
    }
  }
  // The last word has no white space after it to close it.
  if (begin != std::string_view::npos) out.push_back(s.substr(begin));
  return out;
}

std::size_t count_alphabetic(std::string_view s) {
  std::size_t n = 0;
  for (auto c : text::CodePoints(s)) n += (c.valid && is_alphabetic(c.code_point)) ? 1 : 0;
  return n;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (auto it = text::CodePoints(s).begin(), end = text::CodePoints(s).end(); it != end; ++it) ++n;
  return n;
}

}  // namespace velka::summarizer
