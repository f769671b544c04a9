// Themes, the stored theme setting and the start-up of the window state.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/app/startup.h"
#include "velka-ti-ui/app/themes.h"

namespace velka::test {
namespace {

using velka::testing::ScopedEnv;

TEST(Themes, ByNameMatchesExactlyElseLegacyDark) {
  static const struct {
    std::optional<std::string_view> stored;
    const char* theme;
  } cases[] = {
      {"Velka Midnight", "Velka Midnight"}, {"Federal Dark", "Federal Dark"}, {"velka midnight", "Legacy Dark"},
      {"Velka Midnight ", "Legacy Dark"},   {"", "Legacy Dark"},              {std::nullopt, "Legacy Dark"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::theme_by_name(c.stored).name, c.theme);
  ASSERT_EQ(ui::all_themes().size(), 7u);
  EXPECT_EQ(ui::theme_velka_midnight().color(1), (ui::Rgba{18, 24, 32, 255}));
  EXPECT_EQ(ui::theme_high_contrast().color(15), (ui::Rgba{0, 0, 0, 200}));
}

TEST(Themes, LegacyDarkOnlyChangesTheFillsAndBorder) {
  ui::Visuals dark = ui::dark_visuals();
  ui::Visuals legacy = ui::visuals_for(ui::theme_legacy_dark());
  EXPECT_EQ(legacy.panel_fill, (ui::Rgba{24, 24, 24, 255}));
  legacy.panel_fill = dark.panel_fill;
  legacy.window_fill = dark.window_fill;
  legacy.window_stroke = dark.window_stroke;
  EXPECT_EQ(legacy, dark);

  ui::Visuals ember = ui::visuals_for(ui::theme_velka_ember());
  EXPECT_EQ(ember.text_override, ui::theme_velka_ember().color(4));
  EXPECT_EQ(ember.selection_bg, ui::theme_velka_ember().color(7));
  EXPECT_EQ(ember.inactive.stroke_width, 0);  // outline colour set, but never drawn
  EXPECT_EQ(ember.inactive.weak_bg_fill, dark.inactive.weak_bg_fill);  // buttons keep their greys
}

TEST(Startup, SavedThemeSurvivesARestart) {
  TempDir dir;
  ScopedEnv db("VELKA_TI_DB", (dir / "ti.db").string());
  ScopedEnv vt("VT_API_KEY", std::nullopt);
  ScopedEnv uh("URLHAUS_AUTH_KEY", std::nullopt);
  {
    auto app = ui::prepare_app();
    EXPECT_EQ(app->theme.name, "Legacy Dark");
    EXPECT_EQ(ui::save_setting(app->conn, "theme", "Terminal Green"), 1);
    EXPECT_EQ(ui::save_setting(app->conn, "theme", "Terminal Green"), 1);  // the same again updates
  }
  auto again = ui::prepare_app();
  EXPECT_EQ(again->theme.name, "Terminal Green");
  EXPECT_EQ(count(again->conn, "SELECT COUNT(*) FROM app_settings"), 1);
}

TEST(Startup, ReadOnlyDatabaseRefusesTheSaveAndKeepsTheStoredTheme) {
  TempDir dir;
  {
    auto conn = open_with_schema(dir / "ti.db");
    ui::save_setting(conn, "theme", "High Contrast");
  }
  auto ro = db::Connection::open("file:" + (dir / "ti.db").string() + "?mode=ro");
  EXPECT_EQ(ui::theme_by_name(ui::load_theme_setting(ro)).name, "High Contrast");
  EXPECT_THROW(ui::save_setting(ro, "theme", "Velka Dark"), Error);
  EXPECT_EQ(ui::load_theme_setting(ro), "High Contrast");
}

TEST(Startup, LoadsFiftyOfEachAndFailsCleanly) {
  TempDir dir;
  {
    auto conn = open_with_schema(dir / "ti.db");
    for (int i = 0; i < 70; ++i) {
      auto id = insert_item(conn, {.url = "https://a.example/" + std::to_string(i)});
      insert_ioc(conn, id, "domain", "d" + std::to_string(i) + ".example");
    }
  }
  ScopedEnv vt("VT_API_KEY", std::nullopt);
  ScopedEnv uh("URLHAUS_AUTH_KEY", std::nullopt);
  {
    ScopedEnv db("VELKA_TI_DB", (dir / "ti.db").string());
    auto app = ui::prepare_app();
    EXPECT_EQ(app->items.size(), 50u);
    EXPECT_EQ(app->iocs.size(), 50u);
    EXPECT_EQ(app->ioc_limit, 100u);
    EXPECT_TRUE(app->actors.empty());  // no reference tables yet
    EXPECT_EQ(app->total_items, 0u);   // counted on the first frame
  }
  {
    ScopedEnv db("VELKA_TI_DB", (dir / "missing" / "ti.db").string());
    try {
      ui::prepare_app();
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
