/*
 * Lower-cases UTF-8 text one code point at a time, with ASCII and U+0130 handled before the
 * locale's table is asked.
 */
#include "velka-ti/rules/unicode_case.h"

#include <locale.h>
#include <wctype.h>

#include "shared/core/text.h"

namespace velka::rules::detail {

namespace {

// Created once; newlocale's result is immutable and safe to share.
locale_t utf8_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = utf8_locale();
  for (const auto& c : text::CodePoints(text)) {
    char32_t cp = c.valid ? c.code_point : text::kReplacementChar;
    if (cp < 0x80) {
      out += (cp >= 'A' && cp <= 'Z') ? static_cast<char>(cp + 32) : static_cast<char>(cp);
      continue;
    }
    // towlower_l returns a single character and cannot give this two-character result; CC 87 is
    // U+0307 in UTF-8.
    if (cp == 0x130) {
      out += "i\xCC\x87";
      continue;
    }
    // If the locale could not be created, non-ASCII characters pass through unchanged.
    if (loc != static_cast<locale_t>(0)) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
    text::append_utf8(out, cp);
  }
  return out;
}

}  // namespace velka::rules::detail
