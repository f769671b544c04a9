// Themes as a person sees them, the stored theme setting and the start-up
// of the window state.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/startup.h"
#include "velka-ti-ui/app/themes.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/items_view.h"

namespace velka::test {
namespace {

using velka::testing::ScopedEnv;

// Measures theme colours with small colour helpers, then checks that the theme setting and the
// first rows load at start-up. Channels are doubles from 0 to 1, whichever colour type they came
// from. Translucent fills are blended over their background before luminance and contrast are
// taken. The start-up tests point VELKA_TI_DB at a temporary file and open the desktop state as
// the program would.
struct Colour {
  double r, g, b;
};

// Alpha is dropped here, so a translucent fill has to go through over() instead.
Colour of(const ImVec4& c) { return {c.x, c.y, c.z}; }
Colour of(ui::Rgba c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

// A translucent fill as it shows over `below`.
Colour over(const ImVec4& fill, Colour below) {
  // Ordinary alpha blending for each channel: white at alpha 0.25 over black gives 0.25. The
  // result is opaque, so it can serve as a background itself.
  return {fill.x * fill.w + below.r * (1 - fill.w), fill.y * fill.w + below.g * (1 - fill.w),
          fill.z * fill.w + below.b * (1 - fill.w)};
}

// Relative luminance as WCAG defines it: each channel is made linear first, then weighted. The
// weights add up to 1, so white gives 1 and black 0.
double luminance(Colour c) {
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// The WCAG ratio, from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for black and white.
// The swap puts the lighter colour on top, so the order of the arguments does not matter.
double contrast(Colour a, Colour b) {
  double la = luminance(a), lb = luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// The hue in degrees, from 0 up to but not including 360.
double hue(Colour c) {
  double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
  // Grey has no hue, and d would be the divisor below.
  if (d == 0) return 0;
  // For a red with more blue than green this is negative: (1, 0, 0.5) gives -0.5, or -30 degrees.
  // Adding 360 before the last fmod turns that into 330.
  double h = mx == c.r ? std::fmod((c.g - c.b) / d, 6.0) : mx == c.g ? (c.b - c.r) / d + 2 : (c.r - c.g) / d + 4;
  return std::fmod(h * 60 + 360, 360);
}

TEST(Themes, ByNameMatchesExactlyElseLegacyDark) {
  // Case and a trailing space both count as a difference, and an absent setting falls back just
  // like an unknown name.
  static const struct {
    std::optional<std::string_view> stored;
    const char* theme;
  } cases[] = {
      {"Velka Midnight", "Velka Midnight"}, {"Federal Dark", "Federal Dark"}, {"velka midnight", "Legacy Dark"},
      {"Velka Midnight ", "Legacy Dark"},   {"", "Legacy Dark"},              {std::nullopt, "Legacy Dark"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::theme_by_name(c.stored).name, c.theme);
}

// Every text reads at 4.5:1 or better on what it is drawn on, as the style
// installed for the frame draws it, and success is told from failure.
TEST(Themes, EveryThemeIsReadable) {
  // GetStyle() needs a current context. No frame is drawn, as only the style's colours are read.
  ImGui::CreateContext();
  for (const ui::ThemeSpec& theme : ui::all_themes()) {
    SCOPED_TRACE(theme.name);
    ui::apply_theme(theme);
    // Read after apply_theme, so the pairs test the installed style and not just the theme's own
    // values.
    const ImVec4* c = ImGui::GetStyle().Colors;
    const Colour panel = of(ui::current_visuals().panel_fill), window = of(c[ImGuiCol_WindowBg]);
    const Colour text = of(c[ImGuiCol_Text]);
    const struct {
      const char* what;
      Colour fg, bg;
    } pairs[] = {
        {"text on the panel", text, panel},
        {"text in a window", text, window},
        {"text in a menu", text, over(c[ImGuiCol_PopupBg], panel)},
        {"text in a text box", text, over(c[ImGuiCol_FrameBg], window)},
        {"text in a hovered text box", text, over(c[ImGuiCol_FrameBgHovered], window)},
        {"text in an active text box", text, over(c[ImGuiCol_FrameBgActive], window)},
        {"a selected label", text, over(c[ImGuiCol_Header], panel)},
        {"a label under the pointer", text, over(c[ImGuiCol_HeaderHovered], panel)},
        {"a pressed label", text, over(c[ImGuiCol_HeaderActive], panel)},
        {"a section heading", text, over(c[ImGuiCol_Header], window)},
        {"a button", text, over(c[ImGuiCol_Button], panel)},
        {"a button under the pointer", text, over(c[ImGuiCol_ButtonHovered], panel)},
        {"a pressed button", text, over(c[ImGuiCol_ButtonActive], panel)},
        {"a window title", text, of(c[ImGuiCol_TitleBgActive])},
        {"accent text", of(theme.accent()), panel},
        {"accent text in a window", of(theme.accent()), window},
        {"a success message", of(theme.success()), panel},
        {"a failure message", of(theme.error()), panel},
        {"a failure in a window", of(theme.error()), window},
        {"a link", of(ui::current_visuals().link), panel},
        {"a check mark", of(c[ImGuiCol_CheckMark]), over(c[ImGuiCol_FrameBg], window)},
        {"a check box's outline", of(theme.muted()), window},
    };
    // EXPECT lets the remaining pairs and themes run after a failure; the trace names the theme
    // and p.what the pair.
    for (const auto& p : pairs) EXPECT_GE(contrast(p.fg, p.bg), 4.5) << p.what;
    // Hue is a circle, so the shorter way round counts: 350 and 10 degrees are 340 apart by
    // subtraction but really 20.
    double apart = std::abs(hue(of(theme.success())) - hue(of(theme.error())));
    EXPECT_GE(std::min(apart, 360 - apart), 60.0) << "success and failure look alike";
  }
  ImGui::DestroyContext();
}

TEST(Startup, SavedThemeSurvivesARestart) {
  TempDir dir;
  ScopedEnv db("VELKA_TI_DB", (dir / "ti.db").string());
  ScopedEnv vt("VT_API_KEY", std::nullopt);
  ScopedEnv uh("URLHAUS_AUTH_KEY", std::nullopt);
  {
    // The block destroys the first state before the second opens, so the theme can only come back
    // from the database file.
    auto app = ui::open_desktop();
    EXPECT_EQ(app->theme.name, "Legacy Dark");
    EXPECT_EQ(ui::save_setting(app->conn, "theme", "Terminal Green"), 1);
    EXPECT_EQ(ui::save_setting(app->conn, "theme", "Terminal Green"), 1);  // the same again updates
  }
  auto again = ui::open_desktop();
  EXPECT_EQ(again->theme.name, "Terminal Green");
  // Saving the same key twice leaves one row, so the second save replaced the first.
  EXPECT_EQ(count(again->conn, "SELECT COUNT(*) FROM app_settings"), 1);
}

TEST(Startup, ReadOnlyDatabaseRefusesTheSaveAndKeepsTheStoredTheme) {
  TempDir dir;
  {
    auto conn = open_with_schema(dir / "ti.db");
    ui::save_setting(conn, "theme", "High Contrast");
  }
  // The URI's mode=ro makes SQLite itself refuse writes, while reading the theme still works.
  auto ro = db::Connection::open("file:" + (dir / "ti.db").string() + "?mode=ro");
  EXPECT_EQ(ui::theme_by_name(ui::load_theme_setting(ro)).name, "High Contrast");
  EXPECT_THROW(ui::save_setting(ro, "theme", "Velka Dark"), Error);
  EXPECT_EQ(ui::load_theme_setting(ro), "High Contrast");
}

TEST(Startup, LoadsFiftyOfEachAndFailsCleanly) {
  TempDir dir;
  {
    auto conn = open_with_schema(dir / "ti.db");
    // Seventy of each is more than the 50 expected below, so the counts show a cap and not simply
    // all there is.
    for (int i = 0; i < 70; ++i) {
      auto id = insert_item(conn, {.url = "https://a.example/" + std::to_string(i)});
      insert_ioc(conn, id, "domain", "d" + std::to_string(i) + ".example");
    }
  }
  ScopedEnv vt("VT_API_KEY", std::nullopt);
  ScopedEnv uh("URLHAUS_AUTH_KEY", std::nullopt);
  {
    ScopedEnv db("VELKA_TI_DB", (dir / "ti.db").string());
    auto app = ui::open_desktop();
    EXPECT_EQ(app->view<ui::ItemsView>().items.size(), 50u);
    EXPECT_EQ(app->view<ui::IocsView>().iocs.size(), 50u);
    // The indicator limit already stands at 100 although start-up loaded only 50 rows; the two
    // numbers are separate.
    EXPECT_EQ(app->view<ui::IocsView>().ioc_limit, 100u);
    EXPECT_TRUE(app->view<ui::ActorsView>().actors.empty());  // no reference tables yet
    EXPECT_EQ(app->view<ui::ItemsView>().total_items, 0u);      // counted on the first frame
  }
  {
    ScopedEnv db("VELKA_TI_DB", (dir / "missing" / "ti.db").string());
    try {
      // SQLite creates a missing file but not a missing folder, so this open must fail. The
      // message names the path, and the reason is kept as a single cause.
      ui::open_desktop();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "open " + (dir / "missing" / "ti.db").string());
      EXPECT_EQ(e.causes().size(), 1u);
    }
  }
  {
    // Without VELKA_TI_DB the window's database is ti.db in the current folder.
    ScopedEnv db("VELKA_TI_DB", std::nullopt);
    EXPECT_EQ(ui::window_database_path(), std::filesystem::current_path() / "ti.db");
  }
}

}  // namespace
}  // namespace velka::test
