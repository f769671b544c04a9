// The desktop program's window: the frame time of the main view with 5,000
// articles and 20,000 indicators in the database (headless toolkit context,
// the largest row limits, median over 500 frames), start-up to the first
// frame on that database (state, fonts, first frame), and what the fonts
// cost: built for the characters the shown texts need (here 600 distinct
// CJK characters, as a few hundred Chinese and Japanese titles bring), or
// for every CJK character of the installed font.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "shared/core/db.h"
#include "bench/desktop_window.h"
#include "tests/support/support.h"
#include "shared/core/text.h"
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/views/desktop.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti/store/schema.h"

namespace {

namespace fs = std::filesystem;

const fs::path& database() {
  static velka::test::TempDir dir;
  static const fs::path path = [] {
    fs::path p = dir / "ti.db";
    auto conn = velka::db::Connection::open(p.string());
    velka::store::apply_schema(conn);
    velka::db::Transaction tx(conn);
    for (int i = 0; i < 5000; ++i) {
      std::string n = std::to_string(i);
      conn.execute(
          "INSERT INTO items(source, source_url, item_url, title, published_at, confidence) VALUES "
          "(?1, 'https://feed.example/rss', ?2, ?3, ?4, 'High')",
          std::string("Example Security News"), "https://news.example/" + n,
          "Threat report number " + n + " on ransomware and phishing campaigns",
          "2024-05-01T10:" + std::to_string(10 + i % 50) + ":00Z");
      for (int j = 0; j < 4; ++j) {
        conn.execute("INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, datetime('now'))",
                     static_cast<std::int64_t>(i + 1), std::string(j % 2 ? "domain" : "ip"),
                     "v" + n + "-" + std::to_string(j) + ".example");
      }
      if (i % 5 == 0)
        conn.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at) VALUES "
                     "(?1, 'ip', 25, '2024-01-01', '2024-06-01 10:00:00')",
                     "v" + n + "-0.example");
    }
    tx.commit();
    return p;
  }();
  return path;
}

std::unique_ptr<velka::ui::GuiApp> open_app() {
  ::setenv("VELKA_TI_DB", database().c_str(), 1);
  return velka::ui::open_desktop();
}

void frames(benchmark::State& state, int view) {
  auto app = open_app();
  auto& items = app->view<velka::ui::ItemsView>();
  auto& iocs = app->view<velka::ui::IocsView>();
  velka::bench::HeadlessWindow ui;
  ui.frame(*app);
  items.choose_limit(*app, 250);
  iocs.choose_limit(*app, 1000);
  while (app->wants_frames()) ui.frame(*app);
  app->view_mode = view;
  ui.frame(*app);
  std::vector<double> ms;
  for (auto _ : state) {
    ms.push_back(ui.frame(*app));
    state.SetIterationTime(ms.back() / 1000);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["rows"] = static_cast<double>(view == 0 ? items.items.size() : iocs.iocs.size());
}

void BM_MainViewFrameItems(benchmark::State& state) { frames(state, velka::ui::kItemsView); }
void BM_MainViewFrameIocs(benchmark::State& state) { frames(state, velka::ui::kIocsView); }

void BM_StartupToFirstFrame(benchmark::State& state) {
  database();
  velka::bench::time_startup(state, open_app);
}

void add_characters(char32_t first, char32_t last, std::size_t step) {
  std::string text;
  for (char32_t cp = first; cp <= last; cp += static_cast<char32_t>(step)) velka::text::append_utf8(text, cp);
  velka::ui::glyph_needs().add(text);
}

void fonts(benchmark::State& state) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  int w = 0, h = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    velka::ui::install_fonts(io);
    unsigned char* pixels;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["atlas_px"] = static_cast<double>(w) * h;
  state.counters["atlas_MB"] = static_cast<double>(w) * h * 4 / 1e6;
  velka::ui::fonts() = velka::ui::Fonts{};
  ImGui::DestroyContext();
}

// The characters every start has, without CJK.
void BM_FontsAtStart(benchmark::State& state) { fonts(state); }
// 600 characters spread over the unified block, as titles bring them.
void BM_FontsForShownTexts(benchmark::State& state) {
  add_characters(0x4E00, 0x9FFF, 35);
  fonts(state);
}
// Every CJK character: kana and the unified block.
void BM_FontsFullCjk(benchmark::State& state) {
  add_characters(0x3040, 0x30FF, 1);
  add_characters(0x4E00, 0x9FFF, 1);
  fonts(state);
}

}  // namespace

BENCHMARK(BM_MainViewFrameItems)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainViewFrameIocs)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontsAtStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontsForShownTexts)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontsFullCjk)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
