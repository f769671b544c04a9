#include "velka-ti-ui/app/glyphs.h"

#include "shared/core/text.h"

namespace velka::ui {

namespace {

// Always in the fonts: what the window's own labels use. Every other
// character comes with the text that needs it, so the atlas stays small.
constexpr char32_t kBase[][2] = {
    {0x0020, 0x00FF},  // ASCII and Latin-1
    {0x2013, 0x2014},  // dashes
    {0x2026, 0x2026},  // the ellipsis
    {0x2190, 0x2193},  // arrows
    {0x21BB, 0x21BB},  // refresh
    {0x21E9, 0x21E9},  // download
    {0x2699, 0x2699},  // gear
    {0x2714, 0x2714},  // check mark
    {0xFFFD, 0xFFFD},
};

}  // namespace

GlyphNeeds::GlyphNeeds() {
  for (const auto& r : kBase)
    for (char32_t cp = r[0]; cp <= r[1]; ++cp) wanted_.set(cp);
}

void GlyphNeeds::add(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    text::Decoded d = text::decode_next(text, pos);
    pos += d.size ? d.size : 1;
    if (d.code_point < 0x10000 && !wanted_.test(d.code_point)) {
      wanted_.set(d.code_point);
      changed_ = true;
    }
  }
}

std::vector<std::uint16_t> GlyphNeeds::ranges() const {
  std::vector<std::uint16_t> out;
  for (std::uint32_t cp = 1; cp < 0x10000; ++cp) {
    if (!wanted_.test(cp)) continue;
    std::uint32_t last = cp;
    while (last + 1 < 0x10000 && wanted_.test(last + 1)) ++last;
    out.push_back(static_cast<std::uint16_t>(cp));
    out.push_back(static_cast<std::uint16_t>(last));
    cp = last;
  }
  out.push_back(0);
  return out;
}

GlyphNeeds& glyph_needs() {
  static GlyphNeeds needs;
  return needs;
}

}  // namespace velka::ui
