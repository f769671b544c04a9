/*
 * Holds the colour tables of the themes, finds one by name, reads and writes the stored name, and
 * turns a theme into a style. A stored name passes through load_theme_setting and theme_by_name to
 * a ThemeSpec; visuals_for then lays its colours over dark_visuals, and apply_theme hands the
 * result to the toolkit. A missing or unknown name ends as Legacy Dark, so the lookup has a result
 * for any input. Themes and styles are returned as copies, apart from the list in all_themes,
 * which is built once and shared.
 */
#include "velka-ti-ui/app/themes.h"


namespace velka::ui {

namespace {

// Text read for the window must be valid UTF-8.
constexpr db::Utf8 kShown = db::Utf8::kValid;

constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
constexpr Rgba grey(std::uint8_t n) { return {n, n, n, 255}; }

// The position in the list is the role number that ThemeSpec::color takes, so entries must not be
// reordered. In Velka Dark, for example, entry 7 (accent) is 240, 90, 50. A list that is too short
// still compiles and leaves the last roles opaque black; one that is too long does not compile.
ThemeSpec make(const char* name, std::array<Rgba, 17> colors) { return ThemeSpec{name, colors}; }

}  // namespace

ThemeSpec theme_velka_dark() {
  return make("Velka Dark", {rgb(18, 18, 18), rgb(24, 24, 24), rgb(28, 28, 28), rgb(32, 32, 32),
                             rgb(230, 230, 230), rgb(190, 190, 190), rgb(140, 140, 140),
                             rgb(240, 90, 50), rgb(240, 90, 45), rgb(200, 50, 18), rgb(60, 60, 60),
                             rgb(40, 40, 40), rgb(70, 190, 120), rgb(240, 180, 60), rgb(235, 95, 95),
                             Rgba{0, 0, 0, 160}, rgb(26, 26, 26)});
}

ThemeSpec theme_velka_ember() {
  return make("Velka Ember", {rgb(22, 18, 16), rgb(30, 24, 20), rgb(36, 28, 24), rgb(42, 32, 28),
                              rgb(235, 230, 220), rgb(200, 190, 180), rgb(150, 140, 130),
                              rgb(255, 110, 45), rgb(255, 135, 75), rgb(220, 90, 35), rgb(70, 50, 40),
                              rgb(55, 40, 32), rgb(90, 200, 140), rgb(255, 180, 70), rgb(235, 95, 80),
                              Rgba{0, 0, 0, 170}, rgb(34, 26, 22)});
}

ThemeSpec theme_velka_midnight() {
  return make("Velka Midnight", {rgb(12, 16, 22), rgb(18, 24, 32), rgb(22, 30, 40), rgb(26, 36, 48),
                                 rgb(225, 230, 235), rgb(185, 195, 205), rgb(135, 150, 165),
                                 rgb(90, 160, 255), rgb(120, 185, 255), rgb(70, 130, 220),
                                 rgb(55, 70, 90), rgb(40, 55, 70), rgb(90, 210, 150),
                                 rgb(255, 200, 90), rgb(235, 90, 90), Rgba{0, 0, 0, 170},
                                 rgb(20, 26, 34)});
}

ThemeSpec theme_terminal_green() {
  return make("Terminal Green", {rgb(8, 12, 8), rgb(12, 18, 12), rgb(16, 24, 16), rgb(20, 30, 20),
                                 rgb(170, 255, 170), rgb(130, 210, 130), rgb(90, 160, 90),
                                 rgb(90, 255, 140), rgb(130, 255, 170), rgb(60, 210, 110),
                                 rgb(40, 70, 40), rgb(30, 55, 30), rgb(120, 255, 170),
                                 rgb(240, 210, 100), rgb(220, 90, 90), Rgba{0, 0, 0, 170},
                                 rgb(14, 22, 14)});
}

ThemeSpec theme_high_contrast() {
  return make("High Contrast", {rgb(0, 0, 0), rgb(10, 10, 10), rgb(20, 20, 20), rgb(25, 25, 25),
                                rgb(255, 255, 255), rgb(220, 220, 220), rgb(170, 170, 170),
                                rgb(255, 120, 0), rgb(255, 160, 50), rgb(220, 90, 0),
                                rgb(120, 120, 120), rgb(70, 70, 70), rgb(80, 255, 120),
                                rgb(255, 210, 80), rgb(255, 90, 90), Rgba{0, 0, 0, 200},
                                rgb(18, 18, 18)});
}

// visuals_for compares this name to choose its short path, and theme_by_name falls back to this
// theme. Changing the text here alone would send the theme down the path of the others and give it
// different widget colours.
ThemeSpec theme_legacy_dark() {
  return make("Legacy Dark", {rgb(18, 18, 18), rgb(24, 24, 24), rgb(24, 24, 24), rgb(24, 24, 24),
                              rgb(220, 220, 220), rgb(180, 180, 180), rgb(140, 140, 140),
                              rgb(150, 150, 150), rgb(110, 110, 110), rgb(80, 80, 80), rgb(60, 60, 60),
                              rgb(40, 40, 40), rgb(70, 190, 120), rgb(240, 180, 60), rgb(235, 90, 90),
                              Rgba{0, 0, 0, 160}, rgb(24, 24, 24)});
}

ThemeSpec theme_federal_dark() {
  return make("Federal Dark", {rgb(7, 10, 18), rgb(12, 18, 32), rgb(18, 26, 46), rgb(18, 29, 52),
                               rgb(245, 247, 250), rgb(198, 207, 222), rgb(130, 146, 170),
                               rgb(240, 90, 105), rgb(215, 48, 66), rgb(130, 24, 38), rgb(70, 72, 125),
                               rgb(34, 40, 72), rgb(83, 190, 135), rgb(230, 184, 80), rgb(235, 75, 90),
                               Rgba{0, 0, 0, 180}, rgb(14, 22, 38)});
}

const std::vector<ThemeSpec>& all_themes() {
  // Built on the first call and kept until the program ends, so references to the list or its
  // entries stay valid.
  static const std::vector<ThemeSpec> themes = {
      theme_velka_dark(),    theme_velka_ember(),  theme_velka_midnight(), theme_terminal_green(),
      theme_high_contrast(), theme_legacy_dark(),  theme_federal_dark()};
  return themes;
}

// An exact comparison: "velka dark" does not match "Velka Dark" and gives the fallback.
ThemeSpec theme_by_name(std::optional<std::string_view> name) {
  if (name) {
    for (const auto& t : all_themes())
      if (t.name == *name) return t;
  }
  return theme_legacy_dark();
}

std::optional<std::string> load_theme_setting(db::Connection& conn) {
  // A missing table, a locked file or any other database error counts the same as no row. The
  // theme is only decoration, so reading it must not stop the caller.
  try {
    auto st = conn.prepare("SELECT value FROM app_settings WHERE key = ?1");
    st.bind(1, "theme");
    if (!st.step()) return std::nullopt;
    return st.read_text(0, kShown);
  } catch (const Error&) {
  }
  return std::nullopt;
}

// The key column must be unique or the primary key, or the conflict clause is rejected. A second
// save under the same key replaces the value and adds no row.
std::int64_t save_setting(db::Connection& conn, std::string_view key, std::string_view value) {
  // Kept prepared for the window's lifetime would save little: the theme
  // changes only on a menu click.
  return conn.execute(
      "INSERT INTO app_settings (key, value)\n"
      "VALUES (?1, ?2)\n"
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value);
}

// The base that visuals_for starts from. Fields it does not overwrite, such as the weak button
// fills, the open state and the link colour, keep these values under every theme.
Visuals dark_visuals() {
  Visuals v;
  v.panel_fill = grey(27);
  v.window_fill = grey(27);
  v.window_stroke = grey(60);
  // Labels in the grey that buttons have, which reads on every fill here.
  v.noninteractive = {grey(27), grey(27), grey(60), 1, grey(180)};
  v.inactive = {grey(60), grey(60), Rgba{0, 0, 0, 0}, 0, grey(180)};
  v.hovered = {grey(70), grey(70), grey(150), 1, grey(240)};
  v.active = {grey(55), grey(55), grey(255), 1, grey(255)};
  v.open = {grey(27), grey(45), grey(60), 1, grey(210)};
  v.selection_bg = rgb(0, 92, 128);
  v.selection_stroke = rgb(192, 222, 255);
  v.link = rgb(90, 170, 255);
  v.faint_bg = Rgba{5, 5, 5, 0};
  v.text_edit_bg = grey(10);
  v.code_bg = grey(64);
  v.warn = rgb(255, 143, 0);
  v.error = rgb(255, 0, 0);
  return v;
}

namespace {

// Hover, pressed and selected fills lie over the panel at this opacity, so
// that the text on them keeps its contrast.
constexpr std::uint8_t kFillAlpha = 102;

Rgba translucent(Rgba c) { return Rgba{c.r, c.g, c.b, kFillAlpha}; }

// Only the strong fills change; weak_bg_fill stays opaque, so buttons are not affected. Alpha 102
// is 40 percent: the grey 70 hover fill over a panel of 24 shows as about 24 + 0.4 * 46 = 42. In
// High Contrast, white text on the opaque hover orange would have a contrast of only about 2:1;
// blended over the panel it has about 8:1.
Visuals with_translucent_fills(Visuals v) {
  v.hovered.bg_fill = translucent(v.hovered.bg_fill);
  v.active.bg_fill = translucent(v.active.bg_fill);
  v.selection_bg = translucent(v.selection_bg);
  return v;
}

}  // namespace

Visuals visuals_for(const ThemeSpec& theme) {
  Visuals v = dark_visuals();
  v.panel_fill = theme.color(1);
  v.window_fill = theme.color(2);
  v.window_stroke = theme.color(10);
  // Legacy Dark takes just its panel, window and border colours from the table. Its widgets keep
  // the greys of dark_visuals, so its hover fill is grey 70 and not its role 8, and text_override
  // stays empty.
  if (theme.name == "Legacy Dark") return with_translucent_fills(v);
  const Rgba text = theme.color(4), border = theme.color(10);
  // With this set, apply_theme uses the theme's text colour and not the grey of the noninteractive
  // state.
  v.text_override = text;
  v.noninteractive.bg_fill = theme.color(1);
  v.noninteractive.fg = text;
  v.inactive.bg_fill = theme.color(3);
  v.inactive.fg = text;
  v.inactive.stroke = border;  // its width stays 0: no outline shows
  v.hovered.bg_fill = theme.color(8);
  v.hovered.fg = text;
  v.hovered.stroke = border;
  v.active.bg_fill = theme.color(9);
  v.active.fg = text;
  v.active.stroke = border;
  v.selection_bg = theme.color(7);
  v.selection_stroke = text;
  return with_translucent_fills(v);
}

}  // namespace velka::ui
