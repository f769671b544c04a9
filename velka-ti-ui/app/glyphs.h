#pragma once
// The characters the window has to draw. The fonts carry Latin-1 and the
// symbols of the window's own labels from the start; every other character
// of a text that is shown (a Japanese title, a Cyrillic source, a German
// umlaut beyond Latin-1) is added here when the text arrives, and the fonts
// are rebuilt with it before the next frame.
// The toolkit's characters are 16 bits wide, so only the Basic Multilingual
// Plane can be drawn.
//
// Thread-safety: window thread only.
#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velka::ui {

class GlyphNeeds {
 public:
  GlyphNeeds();
  // Notes every character of `text` (UTF-8) that is not yet wanted.
  void add(std::string_view text);
  bool wants(char32_t cp) const { return cp < 0x10000 && wanted_.test(cp); }
  // True when characters were added since the fonts were last built.
  bool changed() const { return changed_; }
  void built() { changed_ = false; }
  // The wanted characters as the toolkit's glyph ranges: pairs of first and
  // last, ending in 0.
  std::vector<std::uint16_t> ranges() const;

 private:
  std::bitset<0x10000> wanted_;
  bool changed_ = true;
};

// The one set of the window (the font atlas is one as well).
GlyphNeeds& glyph_needs();

}  // namespace velka::ui
