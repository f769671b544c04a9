/*
 * Tallies the letters of a UTF-8 text by code point, ASCII by plain range checks and the rest
 * through a locale object created on first use and shared by later calls.
 */
#include "velka-ti/ingest/char_classes.h"

#include <locale.h>
#include <wctype.h>

#include "shared/core/text.h"

namespace velka::ingest::detail {

namespace {

locale_t utf8_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

LetterCounts count_letters(std::string_view s) {
  LetterCounts n;
  const locale_t loc = utf8_locale();
  for (auto c : text::CodePoints(s)) {
    if (!c.valid) continue;
    const char32_t cp = c.code_point;
    if (cp < 0x80) {
      const bool lower = cp >= 'a' && cp <= 'z';
      n.lower += lower ? 1 : 0;
      n.alphabetic += (lower || (cp >= 'A' && cp <= 'Z')) ? 1 : 0;
      continue;
    }
    // Without the locale, non-ASCII characters go uncounted and the ASCII counts stand.
    if (loc == static_cast<locale_t>(0)) continue;
    const auto wc = static_cast<wint_t>(cp);
    n.alphabetic += iswalpha_l(wc, loc) ? 1 : 0;
    n.lower += iswlower_l(wc, loc) ? 1 : 0;
  }
  return n;
}

}  // namespace velka::ingest::detail
