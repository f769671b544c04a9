#pragma once
// The colour themes of the window, the style they make, and the one stored
// setting (the theme name in app_settings).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/db.h"

namespace velka::ui {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// Colour roles by number: 1 panel, 2 window, 3 widget, 4 text, 6 muted
// text (outlines of check boxes), 7 accent, 8 hover, 9 pressed, 10 border,
// 12 success, 14 error; the others are kept for the record of the theme
// only. Every text colour reads at 4.5:1 or more on the fills it is drawn
// on, and success and failure differ in hue.
struct ThemeSpec {
  std::string name;
  std::array<Rgba, 17> colors{};
  Rgba color(int index) const { return colors.at(static_cast<std::size_t>(index)); }
  Rgba text() const { return color(4); }
  Rgba muted() const { return color(6); }
  Rgba accent() const { return color(7); }
  Rgba success() const { return color(12); }
  Rgba error() const { return color(14); }
  bool operator==(const ThemeSpec&) const = default;
};

ThemeSpec theme_velka_dark();
ThemeSpec theme_velka_ember();
ThemeSpec theme_velka_midnight();
ThemeSpec theme_terminal_green();
ThemeSpec theme_high_contrast();
ThemeSpec theme_legacy_dark();
ThemeSpec theme_federal_dark();

// The seven themes in menu order.
const std::vector<ThemeSpec>& all_themes();

// The theme named exactly `name` (byte for byte); "Legacy Dark" otherwise,
// also when nothing could be read.
ThemeSpec theme_by_name(std::optional<std::string_view> name);

// The stored theme name; nothing when there is no row or it cannot be read.
std::optional<std::string> load_theme_setting(db::Connection& conn);

// Upserts one app_settings row; returns the rows changed. Throws the
// database error (read-only file, lock held too long).
std::int64_t save_setting(db::Connection& conn, std::string_view key, std::string_view value);

// The colours of one widget state.
struct WidgetVisuals {
  Rgba bg_fill;       // check boxes, text boxes, sliders
  Rgba weak_bg_fill;  // buttons (not themed)
  Rgba stroke;        // outline
  float stroke_width = 0;
  Rgba fg;            // text and marks on the widget
  bool operator==(const WidgetVisuals&) const = default;
};

// The whole visual style of a frame, independent of the toolkit.
struct Visuals {
  Rgba panel_fill;
  Rgba window_fill;
  Rgba window_stroke;
  std::optional<Rgba> text_override;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Rgba selection_bg;
  Rgba selection_stroke;
  Rgba link;
  Rgba faint_bg;  // stripes of tables
  Rgba text_edit_bg;
  Rgba code_bg;
  Rgba warn;
  Rgba error;
  float window_rounding = 6;
  float menu_rounding = 6;
  float widget_rounding = 2;
  bool operator==(const Visuals&) const = default;
};

// The built-in dark style.
Visuals dark_visuals();
// The style of `theme`: the dark style with the theme's colours put in; the
// hover, pressed and selected fills are translucent over the panel.
Visuals visuals_for(const ThemeSpec& theme);

}  // namespace velka::ui
