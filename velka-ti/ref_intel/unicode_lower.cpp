#include "velka-ti/ref_intel/unicode_lower.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "shared/core/text.h"

namespace velka::ref_intel::detail {

namespace {

// A private locale object, so the process locale never changes the result.
// When C.UTF-8 is missing only ASCII letters are mapped.
locale_t utf8_ctype() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = utf8_ctype();
  for (const auto& c : text::CodePoints(text)) {
    char32_t cp = c.valid ? c.code_point : text::kReplacementChar;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else if (cp == 0x130) {
      out += "i\xCC\x87";
    } else {
      if (loc != static_cast<locale_t>(0)) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
      text::append_utf8(out, cp);
    }
  }
  return out;
}

}  // namespace velka::ref_intel::detail
