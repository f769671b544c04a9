#include "velka-ti/summarizer/unicode_lower.h"

#include <locale.h>
#include <wctype.h>

#include "shared/core/text.h"

namespace velka::summarizer {

std::string lower_case(std::string_view s) {
  // glibc's C.UTF-8 tables give the simple mapping, which equals the full
  // one except for U+0130.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(s.size());
  for (auto c : text::CodePoints(s)) {
    char32_t cp = c.code_point;
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
      continue;
    }
    if (cp == 0x130) {
      out += "i\xCC\x87";
      continue;
    }
    if (utf8 != static_cast<locale_t>(0)) {
      cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    }
    text::append_utf8(out, cp);
  }
  return out;
}

}  // namespace velka::summarizer
