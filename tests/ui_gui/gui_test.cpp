// The desktop program as a user starts it, under a virtual X server.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti-ui/app/themes.h"
#include "velka-ti/store/schema.h"

// Runs the built desktop program as a child process and judges it by what it leaves behind: a
// screenshot, its error output, its icon property and its CPU ticks. The first test seeds a
// database, lets a generated shell script drive the program under `xvfb-run`, then probes pixels
// of the picture. The second starts the program directly under conditions it cannot meet and reads
// its exit status and message. Both pass settings through the environment, built from the global
// `environ`, which POSIX leaves to the program to declare.
extern char** environ;

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// Filters the inherited environment first and appends `extra` last, so a name set there replaces
// the inherited one instead of standing beside it. Each entry of `extra` must hold an '=': without
// one, `npos + 1` wraps to 0, the prefix is empty and every inherited line is left out.
std::vector<std::string> environment_with(const std::vector<std::string>& extra, const std::vector<std::string>& drop) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string line(*e);
    bool skip = false;
    // The '=' belongs to the prefix, so dropping `DISPLAY` leaves a longer name such as
    // `DISPLAY_X` alone.
    for (const auto& name : drop)
      if (line.rfind(name + "=", 0) == 0) skip = true;
    for (const auto& add : extra)
      if (line.rfind(add.substr(0, add.find('=') + 1), 0) == 0) skip = true;
    if (!skip) env.push_back(line);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Rows lie top to bottom without padding, three bytes a pixel. `at` checks no bounds, so the
// caller must know the size first: at a width of 1600, `at(1000, 600)` reads from byte (600 * 1600
// + 1000) * 3 = 2883000.
struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  ui::Rgba at(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
    return {p[0], p[1], p[2], 255};
  }
  // Pixels within `tolerance` of `c` in the rectangle.
  int count_near(ui::Rgba c, int x0, int y0, int x1, int y1, int tolerance = 24) const {
    int n = 0;
    // The far edges are exclusive and cut to the picture; the near ones are taken as given and
    // must not be negative.
    for (int y = y0; y < y1 && y < h; ++y)
      for (int x = x0; x < x1 && x < w; ++x) {
        ui::Rgba p = at(x, y);
        // Each channel is compared by itself, which lets the blended edges of glyphs count.
        // Tolerance 40 around 90, 170, 255 takes red 50 to 130, green 130 to 210 and blue from
        // 215.
        if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance)
          ++n;
      }
    return n;
  }
};

Image load_png(const fs::path& path) {
  Image img;
  int channels = 0;
  // The last argument asks for three channels whatever the file holds; `channels` only receives
  // the file's own count. On failure `rgb` stays empty.
  unsigned char* data = stbi_load(path.c_str(), &img.w, &img.h, &channels, 3);
  if (!data) return img;
  img.rgb.assign(data, data + static_cast<std::size_t>(img.w) * img.h * 3);
  stbi_image_free(data);
  return img;
}

TEST(DesktopProgram, OpensItsWindowWithTheStoredTheme) {
  TempDir dir;
  {
    // The inner block closes this connection before the program opens the same database.
    auto conn = db::Connection::open((dir / "ti.db").string());
    store::apply_schema(conn);
    insert_item(conn, {.url = "https://news.example/zh", .published_at = "2024-05-03T08:00:00Z",
                       .title = "\xE5\xA8\x81\xE8\x83\x81\xE6\x83\x85\xE6\x8A\xA5\xE5\x91\xA8\xE6\x8A\xA5: APT \xE6\xB4\xBB\xE5\x8A\xA8",
                       .source = "\xE5\xAE\x89\xE5\x85\xA8\xE6\x96\xB0\xE9\x97\xBB", .confidence = "High"});
    // The literal is split after `\x9F` because a hex escape takes in every hex digit that
    // follows, and the 'e' of the word would be one.
    insert_item(conn, {.url = "https://news.example/de", .published_at = "2024-05-02T08:00:00Z",
                       .title = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln: Phishing-Welle \xE2\x80\x93 \xC3\xA9t\xC3\xA9",
                       .source = "Beispiel Zeitung"});
    auto id = insert_item(conn, {.url = "https://news.example/en", .published_at = "2024-05-01T08:00:00Z",
                                 .title = "Ransomware group targets hospitals", .source = "Example Wire"});
    insert_ioc(conn, id, "ip", "203.0.113.7");
    insert_item(conn, {.url = "https://news.example/ja", .published_at = "2024-05-04T08:00:00Z",
                       .title = "Microsoft\xE8\xA3\xBD\xE5\x93\x81\xE3\x81\xAE\xE8\x84\x86\xE5\xBC\xB1\xE6\x80\xA7"
                                "\xE5\xAF\xBE\xE7\xAD\x96\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6",
                       .source = "JPCERT/CC", .confidence = "High"});
    insert_item(conn, {.url = "https://news.example/ru", .published_at = "2024-05-03T06:00:00Z",
                       .title = "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F \xD1\x84\xD0\xB8\xD1\x88\xD0\xB8\xD0\xBD"
                                "\xD0\xB3\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x8F \xD0\xBA\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0"
                                "\xD0\xBD\xD0\xB8\xD1\x8F",
                       .source = "Example Wire", .confidence = "Medium"});
    conn.execute("INSERT INTO app_settings(key, value) VALUES ('theme', 'Velka Midnight')");
  }
  const fs::path shots = fs::path(VELKA_BUILD_DIR) / "screenshots";
  fs::create_directories(shots);
  const fs::path shot = shots / "main_view.png";
  // The folder outlives a run, so an old picture would satisfy the existence check below.
  fs::remove(shot);
  // The script waits at most 100 * 0.2 = 20 seconds for the window, then lets it settle before the
  // picture. Fields 14 and 15 of `/proc/<pid>/stat` are user and system time; with the usual 100
  // ticks a second, the limit of 5 ticks over 2 seconds is 2.5 % of a core. The closing `wait`
  // returns how the killed program ended, so the test goes by the files and not by the run's
  // status.
  write_file(dir / "shot.sh",
             "#!/bin/sh\n"
             "\"$UI_EXE\" 2>\"$OUT_DIR/ui.err\" &\n"
             "pid=$!\n"
             "i=0\n"
             "while [ $i -lt 100 ] && ! xwininfo -root -tree | grep -q '\"Velka CTI\"'; do sleep 0.2; i=$((i+1)); done\n"
             "sleep 1.5\n"
             "import -window root \"$SHOT\"\n"
             "xprop -name 'Velka CTI' _NET_WM_ICON | head -c 300 >\"$OUT_DIR/icon.txt\"\n"
             // CPU time of the program over 2 s of idleness, in clock ticks.
             "a=$(awk '{print $14+$15}' /proc/$pid/stat)\n"
             "sleep 2\n"
             "b=$(awk '{print $14+$15}' /proc/$pid/stat)\n"
             "echo $((b-a)) >\"$OUT_DIR/idle_ticks.txt\"\n"
             "kill $pid\n"
             "wait $pid\n");
  fs::permissions(dir / "shot.sh", fs::perms::owner_all);
  // `-a` picks a free display number. `xvfb-run` sets `DISPLAY` for the script itself, so the
  // inherited one is dropped.
  auto run = run_process("/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1600x900x24", (dir / "shot.sh").string()},
                         environment_with({"VELKA_TI_DB=" + (dir / "ti.db").string(),
                                           std::string("UI_EXE=") + VELKA_TI_UI_EXE, "SHOT=" + shot.string(),
                                           "OUT_DIR=" + dir.path().string()},
                                          {"VELKA_TI_CLI", "VT_API_KEY", "URLHAUS_AUTH_KEY", "DISPLAY"}),
                         dir.path(), "");
  ASSERT_TRUE(fs::exists(shot)) << run.err << read_file(dir / "ui.err");
  EXPECT_EQ(read_file(dir / "ui.err"), "");

  Image img = load_png(shot);
  // These have to be assertions: the probes below read as far as x 1400 and y 600 without a bounds
  // check.
  ASSERT_GE(img.w, 1460);
  ASSERT_GE(img.h, 670);
  const ui::ThemeSpec midnight = ui::theme_velka_midnight();
  // The central panel is in the stored theme's panel colour.
  EXPECT_EQ(img.at(1000, 600), midnight.color(1));
  EXPECT_EQ(img.at(1400, 500), midnight.color(1));
  // The header's title is drawn in the theme's text colour.
  EXPECT_GT(img.count_near(midnight.text(), 0, 0, 360, 36, 40), 150);
  // The table rows: five title links in the link colour, one in each row.
  EXPECT_GT(img.count_near(ui::Rgba{90, 170, 255, 255}, 0, 60, 1460, 300, 40), 500);
  for (int row = 0; row < 5; ++row) {
    // Rows are 26 pixels apart and the band is 22 high, so neighbours do not overlap: row 0 covers
    // y 166 to 187, row 4 covers 270 to 291. The total above could be met by a few long titles;
    // this shows a link in each row.
    const int y = 166 + row * 26;
    EXPECT_GT(img.count_near(ui::Rgba{90, 170, 255, 255}, 30, y, 300, y + 22, 40), 40) << "row " << row;
  }

  // The window has its icon, 48 and 16 pixels square.
  EXPECT_NE(read_file(dir / "icon.txt").find("Icon (48 x 48)"), std::string::npos) << read_file(dir / "icon.txt");
  // An idle window draws nothing: its program uses no CPU while nothing
  // happens (a redraw four times a second took a sixth of a core).
  EXPECT_LE(std::stoi(read_file(dir / "idle_ticks.txt")), 5);
}

TEST(DesktopProgram, StartUpFailuresEndWithStatusOne) {
  TempDir dir;
  // Two parent folders are missing as well, so the file cannot simply be created on opening.
  const std::string missing = (dir / "no" / "such" / "ti.db").string();
  auto bad_db = run_process(VELKA_TI_UI_EXE, {}, environment_with({"VELKA_TI_DB=" + missing}, {}), dir.path(), "");
  EXPECT_EQ(bad_db.exit_status, 1);
  // Only the start of the message is compared, since the cause after it is the database library's
  // wording.
  EXPECT_EQ(bad_db.err.rfind("Error: open " + missing + "\n\nCaused by:\n", 0), 0u) << bad_db.err;

  // Both display variables go, or a Wayland session on the developer's machine would still give a
  // window. The database path lies in an existing folder, so the failure reported is the window's.
  auto no_display = run_process(VELKA_TI_UI_EXE, {},
                                environment_with({"VELKA_TI_DB=" + (dir / "ti.db").string()}, {"DISPLAY", "WAYLAND_DISPLAY"}),
                                dir.path(), "");
  EXPECT_EQ(no_display.exit_status, 1);
  EXPECT_EQ(no_display.err.rfind("Error: the window could not be opened", 0), 0u) << no_display.err;
}

}  // namespace
}  // namespace velka::test
