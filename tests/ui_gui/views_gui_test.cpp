// Each analysis view drawn in a real window under a virtual X server, on a
// fixture database with the shipped reference packs: a screenshot per view
// under the build folder, checked by pixel probes.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti-ui/app/themes.h"
#include "velka-ti/ref_intel/packs.h"
#include "velka-ti/ref_intel/ref_schema.h"
#include "velka-ti/store/schema.h"

// Draws the analysis views once in a helper program and checks the pictures afterwards. The
// database is seeded first, then one run under `xvfb-run` writes a picture and a list of named
// rectangles for each shot. The test loads them in pairs and counts pixels of an expected colour
// inside a named rectangle, so the checks follow the layout instead of fixed positions. Thresholds
// are lower or upper bounds, because glyph edges are blended and exact counts would depend on the
// font.
extern char** environ;

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// The far edges are exclusive. The default is an empty rectangle, in which any count is 0; that is
// what `probes[...]` yields for a name that was not recorded.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The picture and its probes share one coordinate system: a probe's corners are used directly as
// pixel indexes.
struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  std::map<std::string, Rect> probes;

  // Pixels within `tolerance` of `c` inside `r`.
  int count_near(ui::Rgba c, Rect r, int tolerance = 30) const {
    int n = 0;
    // Probes come from a file and may reach past the picture, so all four sides are cut: x from -5
    // to 10 is read as 0 to 10. Without this the index would leave `rgb`.
    for (int y = std::max(0, r.y0); y < std::min(h, r.y1); ++y)
      for (int x = std::max(0, r.x0); x < std::min(w, r.x1); ++x) {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        if (std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance)
          ++n;
      }
    return n;
  }
  // Pixels of text on the dark theme (text near 140 grey on 60): every
  // channel above 110.
  int count_light(Rect r) const {
    int n = 0;
    for (int y = std::max(0, r.y0); y < std::min(h, r.y1); ++y)
      for (int x = std::max(0, r.x0); x < std::min(w, r.x1); ++x) {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        // Asking for all three channels keeps coloured text out: the link colour 90, 170, 255
        // fails on red, while grey 140 passes.
        if (p[0] > 110 && p[1] > 110 && p[2] > 110) ++n;
      }
    return n;
  }
};

// Nothing is reported when a file cannot be read: a missing picture leaves `rgb` empty and a
// missing probe list leaves the map empty. The caller notices by asserting on the probes or by
// counts that stay too low.
Shot load_shot(const fs::path& dir, const std::string& name) {
  Shot s;
  int channels = 0;
  unsigned char* data = stbi_load((dir / (name + ".png")).c_str(), &s.w, &s.h, &channels, 3);
  if (data) {
    s.rgb.assign(data, data + static_cast<std::size_t>(s.w) * s.h * 3);
    stbi_image_free(data);
  }
  std::ifstream in(dir / (name + ".probes"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    float x0, y0, x1, y1;
    // The name is read up to the tab and not with `>>`, because names may hold spaces, as
    // `window:MITRE Techniques` does.
    std::getline(fields, key, '\t');
    fields >> x0 >> y0 >> x1 >> y1;
    // The cast cuts the fraction, so 12.9 becomes 12. A name that occurs twice keeps its last
    // rectangle.
    s.probes[key] = Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
  }
  return s;
}

// Both schemas are created before the rows and packs that need their tables. The connection closes
// on return, before the helper opens the file.
void seed(const fs::path& db) {
  auto conn = db::Connection::open(db.string());
  store::apply_schema(conn);
  const fs::path packs = fs::path(VELKA_SOURCE_DIR) / "assets" / "reference";
  ref_intel::init_ref_schema(conn);
  ref_intel::import_actor_pack(conn, (packs / "actors_mitre_baseline.json").string());
  ref_intel::import_mitre_baseline(conn, (packs / "mitre_tech_baseline.json").string());
  ref_intel::import_malware_pack(conn, (packs / "malware_families.json").string());
  // Dates count back from the day of the run, so the items stay recent whenever the test is run;
  // fixed dates would age.
  auto first = insert_item(conn, {.url = "https://news.example/loader", .published_at = days_ago(1),
                                  .title = "Loader campaign hits evil.example", .source = "Example Wire",
                                  .confidence = "High", .summary = "A loader."});
  insert_ioc(conn, first, "domain", "evil.example");
  insert_ioc(conn, first, "ip", "203.0.113.7");
  auto second = insert_item(conn, {.url = "https://news.example/phish", .published_at = days_ago(2),
                                   .title = "\xE9\x92\x93\xE9\xB1\xBC\xE6\xB4\xBB\xE5\x8A\xA8 phishing wave",
                                   .source = "Beispiel Zeitung", .confidence = "Medium"});
  insert_ioc(conn, second, "url", "https://evil.example/login");
  insert_artifact(conn, first, "yara", "Loader Rule", "rule loader { condition: true }");
  // `?1` stands in all three rows but is bound once, so the single argument ties each technique to
  // the first item.
  conn.execute("INSERT INTO item_techniques(item_id, technique_id, technique_name) VALUES "
               "(?1, 'T1566', 'Phishing'), (?1, 'T1059.001', 'PowerShell'), (?1, 'T1204', 'User Execution')",
               first);
}

// `DISPLAY` and `VELKA_TI_CLI` are always taken out of the inherited lines; a value for either
// reaches the child only through `extra`. Entries there need an '=', since the text up to it is
// the prefix that removes the inherited line.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string line(*e);
    bool replaced = line.rfind("DISPLAY=", 0) == 0 || line.rfind("VELKA_TI_CLI=", 0) == 0;
    for (const auto& add : extra)
      if (line.rfind(add.substr(0, add.find('=') + 1), 0) == 0) replaced = true;
    if (!replaced) env.push_back(line);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

TEST(DesktopViews, ScreenshotOfEachView) {
  TempDir dir;
  const fs::path db = dir / "ti.db";
  seed(db);
  const fs::path shots = fs::path(VELKA_BUILD_DIR) / "screenshots";
  fs::create_directories(shots);
  // A view that fails to write its picture then loads with no pixels and misses its lower bounds,
  // instead of passing on an earlier run's picture.
  for (const char* name : {"busy", "search", "actors", "rules", "weekly", "techniques"})
    fs::remove(shots / (std::string(name) + ".png"));
  // A console program that reads two feeds, then takes its time.
  const fs::path cli = dir / "velka-ti";
  // The script stays alive for 30 seconds after its two lines, so the job is still running when
  // the busy card is captured.
  write_file(cli,
             "#!/bin/sh\n"
             "echo '[ingest] Alpha Wire'\n"
             "echo '[ingest] Beta Wire'\n"
             "sleep 30 &\nwait\n");
  fs::permissions(cli, fs::perms::owner_all);
  auto run = run_process("/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1600x900x24", VELKA_VIEWS_SHOTS_EXE, shots.string()},
                         environment_with({"VELKA_TI_DB=" + db.string(), "VELKA_TI_CLI=" + cli.string()}), dir.path(),
                         "");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const ui::ThemeSpec theme = ui::theme_legacy_dark();
  const ui::Rgba link{90, 170, 255, 255};

  // The busy card over the dimmed window: the panel's fill darkened by the
  // layer, away from the card; the card in its own colour, with its progress.
  Shot busy = load_shot(shots, "busy");
  ASSERT_TRUE(busy.probes.count("card:ingest"));
  ASSERT_TRUE(busy.probes.count("progress:ingest"));
  const ui::Rgba panel = ui::theme_legacy_dark().color(1);
  // The layer leaves 95/255 of each channel, about 37 %: a channel of 60 becomes 60 * 95 / 255 =
  // 22. The division truncates, and the tolerance of 2 below absorbs a different rounding.
  const ui::Rgba dimmed{static_cast<std::uint8_t>(panel.r * 95 / 255), static_cast<std::uint8_t>(panel.g * 95 / 255),
                        static_cast<std::uint8_t>(panel.b * 95 / 255), 255};
  const Rect corner{busy.w - 200, busy.h - 60, busy.w - 10, busy.h - 10};
  // The corner holds 190 * 50 = 9500 pixels, so nearly all of it must be dimmed; the next check
  // shows that no patch kept the plain fill.
  EXPECT_GT(busy.count_near(dimmed, corner, 2), 9000);
  EXPECT_EQ(busy.count_near(panel, corner, 2), 0);
  // The tolerance is narrow because the dimmed fill can be close to the card's colour: 22 is just
  // outside 24 give or take 1.
  EXPECT_GT(busy.count_near(ui::Rgba{24, 24, 24, 255}, busy.probes["card:ingest"], 1), 20000);
  EXPECT_GT(busy.count_light(busy.probes["progress:ingest"]), 40);

  Shot search = load_shot(shots, "search");
  ASSERT_GE(search.w, 1460);
  ASSERT_TRUE(search.probes.count("items_table"));
  // One hit: one title link in the table, not two.
  int links = search.count_near(link, search.probes["items_table"]);
  EXPECT_GT(links, 60);
  EXPECT_LT(links, 2000);

  Shot actors = load_shot(shots, "actors");
  ASSERT_TRUE(actors.probes.count("actor:detail_name")) << "no actor detail drawn";
  // Technique ids come from the imported pack, so they are found by prefix. A loop that matches
  // nothing would pass unnoticed without this flag.
  bool has_technique = false;
  for (const auto& [name, r] : actors.probes)
    if (name.rfind("technique:", 0) == 0) {
      has_technique = true;
      EXPECT_GT(actors.count_near(theme.accent(), r), 10) << name;  // the id in the accent colour
    }
  EXPECT_TRUE(has_technique);
  EXPECT_GT(actors.count_light(actors.probes["actor:detail_name"]), 20);

  Shot rules = load_shot(shots, "rules");
  // The success message, between the status row and the table, in the success colour.
  Rect message{0, rules.probes["status_line"].y1, 900, rules.probes["items_table"].y0};
  EXPECT_GT(rules.count_near(theme.success(), message), 100);
  EXPECT_TRUE(fs::exists(dir / "exports"));

  Shot weekly = load_shot(shots, "weekly");
  ASSERT_TRUE(weekly.probes.count("weekly:text"));
  EXPECT_GT(weekly.count_light(weekly.probes["weekly:text"]), 500);

  // Each theme: the success message in its success colour, which reads on
  // the panel.
  for (std::size_t i = 0; i < ui::all_themes().size(); ++i) {
    const ui::ThemeSpec& t = ui::all_themes()[i];
    SCOPED_TRACE(t.name);
    // Pictures are matched to themes by index alone, so the helper must number them in the order
    // of `all_themes()`.
    Shot shot = load_shot(shots, "theme-" + std::to_string(i));
    // This has to come first: in the empty rectangle of an absent probe, the check for no error
    // colour would hold by itself.
    ASSERT_TRUE(shot.probes.count("status:message"));
    // The tolerance is tighter than the default 30, so that a similar colour is not taken for the
    // theme's own.
    EXPECT_GT(shot.count_near(t.success(), shot.probes["status:message"], 12), 150);
    EXPECT_EQ(shot.count_near(t.error(), shot.probes["status:message"], 12), 0);
  }

  Shot techniques = load_shot(shots, "techniques");
  ASSERT_TRUE(techniques.probes.count("window:MITRE Techniques"));
  EXPECT_GT(techniques.count_light(techniques.probes["window:MITRE Techniques"]), 300);
}

}  // namespace
}  // namespace velka::test
