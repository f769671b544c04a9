// The desktop program's analysis views on a database of 100,000 articles
// (about 1 KB of text each), 1,000,000 indicators and 700 YARA rules:
//  - a search for one indicator value and for a word of some articles'
//    titles and texts (the largest item row limit, median over the runs),
//    and the weekly report; targets under 50 ms, 200 ms and 1 s;
//  - the window's frame time while a search, a rule export and a STIX
//    export run (headless toolkit context with the program's fonts, one
//    frame every 1/60 s as the window draws them while a job runs, the frame
//    routine timed): median and worst frame under 16 ms; the time until the
//    result is on screen is the counter result_ms;
//  - start-up to the first frame on this database, under 300 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/time.h"
#include "bench/desktop_window.h"
#include "tests/support/support.h"
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/views/desktop.h"
#include "velka-ti-ui/views/exports.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/search.h"
#include "velka-ti-ui/views/weekly_report.h"
#include "velka-ti/store/schema.h"

namespace {

namespace fs = std::filesystem;

// The search benchmarks depend on this count: one looks for a value of article 54321, and the
// other wants 100 hits from a name that stands in one title per thousand. Fewer than 100,000
// articles makes the second report an error.
constexpr int kArticles = 100000;
// Ten per article over five types gives two of each type. BM_SearchIndicatorValue looks for
// position 6, so at least seven are needed.
constexpr int kIocsPerArticle = 10;
// Rule r belongs to article r * 100 + 1, so the last one hangs on article 69,901. Raising this
// count past 1,000 would point rules at articles that do not exist.
constexpr int kRules = 700;

// The literal 12 in the title and text code is the length of this list, so the two change
// together. Article 1000 takes word 1000 % 12 = 4 and word 83 % 12 = 11: "Report 1000 on
// exfiltration and exploit by Sandcastle".
const char* const kWords[] = {"ransomware", "phishing", "loader", "credential", "exfiltration", "campaign",
                              "actor", "infrastructure", "payload", "persistence", "lateral", "exploit"};

// Builds the database on the first call and returns the same path afterwards, because both statics
// are initialised once. The directory is declared first since the path's initialiser uses it.
// Whoever calls this first pays for about 1.4 million inserts, so the benchmarks call it before
// their clock starts.
const fs::path& database() {
  static velka::test::TempDir dir;
  static const fs::path path = [] {
    fs::path p = dir / "ti.db";
    auto conn = velka::db::Connection::open(p.string());
    velka::store::apply_schema(conn);
    // One transaction spans all the inserts; otherwise SQLite would commit every row on its own.
    velka::db::Transaction tx(conn);
    // Parameter 5 fills both published_at and first_seen_at, so an article falls in the same
    // period by either column.
    auto item = conn.prepare(
        "INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at, confidence, "
        "content, summary) VALUES (?1, ?2, 'https://feed.example/rss', ?3, ?4, ?5, ?5, ?6, ?7, ?8)");
    auto ioc = conn.prepare("INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, ?4)");
    auto tech = conn.prepare("INSERT INTO item_techniques(item_id, technique_id, technique_name) VALUES (?1, ?2, ?3)");
    auto cve = conn.prepare("INSERT INTO item_cves(item_id, cve) VALUES (?1, ?2)");
    auto malware = conn.prepare("INSERT INTO item_malware(item_id, family) VALUES (?1, ?2)");
    // Read once, so that all articles are dated from the same instant. At 51 s apart the oldest
    // lies 5,100,000 s back, about 59 days, and seven days (604,800 s) reach to article 11,858.
    const auto now = velka::timeutil::now();
    const char* confidences[] = {"High", "Medium", "Low"};
    const char* types[] = {"ip", "domain", "url", "md5", "sha256"};
    for (int i = 1; i <= kArticles; ++i) {
      const std::string n = std::to_string(i);
      // Spread over the last 60 days, so the weekly window holds about a tenth.
      const auto published = now - std::chrono::seconds(static_cast<std::int64_t>(i) * 51);
      const std::string when = velka::timeutil::to_rfc3339(published);
      // One article in a thousand is about a named group.
      std::string title = std::string("Report ") + n + " on " + kWords[i % 12] + " and " + kWords[(i / 12) % 12];
      if (i % 1000 == 0) title += " by Sandcastle";
      // The text opens with the title, so a title word is found in both columns. The filler picks
      // its word by the current length, which varies the words, and stops at the first length of
      // 1000 bytes or more.
      std::string content = title + ". ";
      while (content.size() < 1000) content += std::string(kWords[(content.size() + i) % 12]) + " activity seen in the wild; ";
      item.bind(1, static_cast<std::int64_t>(i)).bind(2, "Source " + std::to_string(i % 40));
      item.bind(3, "https://news.example/" + n).bind(4, title).bind(5, when).bind(6, confidences[i % 3]);
      item.bind(7, content);
      // Every third article has a NULL summary, so the queries meet both cases.
      if (i % 3) item.bind(8, "Summary " + n);
      else item.bind(8, nullptr);
      item.run();
      // A SQLite statement that has run must be reset before it can be bound again; the same holds
      // for the other statements here.
      item.reset();
      for (int j = 0; j < kIocsPerArticle; ++j) {
        const char* type = types[j % 5];
        // Article number and position make each value unique. For article 54321 and j = 6 the type
        // is types[1], "domain", and the value "v54321-6.example". The hash types get values of
        // this form too, as the rows bypass the extraction.
        std::string value = "v" + n + "-" + std::to_string(j) + (j % 5 == 2 ? "/path" : ".example");
        ioc.bind(1, static_cast<std::int64_t>(i)).bind(2, type).bind(3, value).bind(4, velka::timeutil::to_sqlite(published));
        ioc.run();
        ioc.reset();
      }
      // The remainders set how many articles share a value: 2,000 per technique, 333 or 334 per
      // CVE and 4,000 per malware family.
      tech.bind(1, static_cast<std::int64_t>(i)).bind(2, "T1" + std::to_string(100 + i % 50)).bind(3, "Technique");
      tech.run();
      tech.reset();
      cve.bind(1, static_cast<std::int64_t>(i)).bind(2, "CVE-2025-" + std::to_string(1000 + i % 300));
      cve.run();
      cve.reset();
      malware.bind(1, static_cast<std::int64_t>(i)).bind(2, "Family" + std::to_string(i % 25));
      malware.run();
      malware.reset();
    }
    auto rule = conn.prepare("INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1, 'yara', ?2, ?3)");
    for (int r = 0; r < kRules; ++r) {
      // Each string is named after the body's length so far, which only grows, so no name repeats
      // within a rule; rule 0 starts with $s27.
      std::string body = "rule loader_" + std::to_string(r) + " {\n  strings:\n";
      while (body.size() < 1000) body += "    $s" + std::to_string(body.size()) + " = \"payload marker\"\n";
      body += "  condition:\n    any of them\n}\n";
      rule.bind(1, static_cast<std::int64_t>(r * 100 + 1)).bind(2, "Loader Rule " + std::to_string(r)).bind(3, body);
      rule.run();
      rule.reset();
    }
    // The benchmarks read through connections of their own, which see no rows until this commit.
    tx.commit();
    return p;
  }();
  return path;
}

// Times search_items alone: the database and the connection are ready before the loop.
// SetIterationTime takes seconds, while the counters are in milliseconds.
void search(benchmark::State& state, const char* text, std::size_t want_at_least) {
  auto conn = velka::db::Connection::open(database().string());
  std::vector<double> ms;
  std::size_t hits = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    hits = velka::ui::search_items(conn, text, 250).size();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  // Keeps a search that finds nothing from passing as a fast one. The count is that of the last
  // run.
  if (hits < want_at_least) state.SkipWithError("the search found too little");
  std::sort(ms.begin(), ms.end());
  // With the 15 registered runs this is element 7, the exact middle. An even count would give the
  // upper of the two middle values.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchIndicatorValue(benchmark::State& state) { search(state, "v54321-6.example", 1); }
// The titles spell the name with a capital, so reaching 100 hits also needs a search that ignores
// case. The limit of 250 leaves room for all of them.
void BM_SearchTitleWord(benchmark::State& state) { search(state, "sandcastle", 100); }

void BM_WeeklyReport(benchmark::State& state) {
  // Builds the database outside the timed loop; the later call only returns the path.
  database();
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto report = velka::ui::build_weekly_report(database());
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!report.ok) state.SkipWithError(report.text.c_str());
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
}

// The variables must be set before open_desktop runs. They belong to the whole process, so they
// stay changed for the benchmarks that follow.
std::unique_ptr<velka::ui::GuiApp> open_desktop_on_database() {
  ::setenv("VELKA_TI_DB", database().c_str(), 1);
  ::unsetenv("VT_API_KEY");
  ::unsetenv("URLHAUS_AUTH_KEY");
  return velka::ui::open_desktop();
}

// Frames every 1/60 s from `start` until the window has nothing to wait for.
void frames_during(benchmark::State& state, const std::function<void(velka::ui::GuiApp&)>& start) {
  auto app = open_desktop_on_database();
  velka::bench::HeadlessWindow ui;
  for (int i = 0; i < 3 || app->wants_frames(); ++i) ui.frame(*app);  // the first frame's reloads
  std::vector<double> ms;
  double result_ms = 0;
  for (auto _ : state) {
    auto begun = std::chrono::steady_clock::now();
    start(*app);
    // Draws at least one frame even if the job ends at once. Only the frame's own time goes into
    // ms; the pause counts towards result_ms, so a job that takes three frames shows at least 50
    // ms.
    do {
      ms.push_back(ui.frame(*app));
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
    } while (app->wants_frames());
    result_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    state.SetIterationTime(result_ms / 1000);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["frames"] = static_cast<double>(ms.size());
  // From the last iteration only, whereas the frame counters pool the frames of all iterations.
  state.counters["result_ms"] = result_ms;
  // Puts the job's own message beside the numbers, cut to 60 bytes, so that an unexpected outcome
  // shows in the output.
  if (const auto& status = app->status()) state.SetLabel(status->full.substr(0, 60));
}

void BM_FramesDuringSearch(benchmark::State& state) {
  frames_during(state, [](velka::ui::GuiApp& app) {
    auto& items = app.view<velka::ui::ItemsView>();
    items.choose_limit(app, 250);
    items.search_text = "sandcastle";
    items.run_search(app);
  });
}

void BM_FramesDuringRuleExport(benchmark::State& state) {
  // Static, so that both lambdas can name it without a capture and it outlives the export job.
  static velka::test::TempDir out;
  frames_during(state, [](velka::ui::GuiApp& app) {
    auto& exports = app.view<velka::ui::ExportsView>();
    // Must be replaced before start_rules, so that the export writes to the temporary directory.
    exports.runners.rules = [](const std::filesystem::path& db, const velka::ui::RuleKind& kind) {
      return velka::ui::run_rule_export(db, kind, out / "exports", velka::timeutil::now());
    };
    exports.start_rules(app, velka::ui::kYaraRules);
  });
}

void BM_FramesDuringStixExport(benchmark::State& state) {
  ::setenv("VELKA_TI_CLI", VELKA_TI_EXE, 1);
  frames_during(state, [](velka::ui::GuiApp& app) { app.view<velka::ui::ExportsView>().start_stix(app); });
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  database();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto app = open_desktop_on_database();
    velka::bench::HeadlessWindow ui;
    ui.frame(*app);
    // The clock is read before the window and the app are destroyed, so closing them is not
    // counted.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

}  // namespace

// UseManualTime makes the library report the SetIterationTime values. The fixed iteration counts
// also ensure at least one sample for the medians.
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesDuringSearch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesDuringRuleExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesDuringStixExport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndicatorValue)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTitleWord)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeeklyReport)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
