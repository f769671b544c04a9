#pragma once
// Small pictures the window paints itself: the symbols of its own labels,
// for fonts that lack them (the toolkit's built-in font has no arrows or
// gear), and the window icon.
#include <cstdint>
#include <vector>

namespace velka::ui {

enum class Icon { Refresh, Download, Gear, ArrowDown, ArrowRight, Check, Ellipsis, EmDash, EnDash };

struct SymbolIcon {
  char32_t code_point;
  Icon icon;
};

// The symbols the window's labels use, each with the picture that stands in.
const std::vector<SymbolIcon>& label_symbols();

// Paints `icon` as coverage (0 to 255) into the w x h area that starts at
// `alpha`, rows `stride` bytes apart; the glyph sits on a line `w` wide.
void paint_icon(Icon icon, unsigned char* alpha, int w, int h, int stride);

// The window icon: `size` x `size` pixels of straight RGBA.
std::vector<std::uint8_t> window_icon(int size);

}  // namespace velka::ui
