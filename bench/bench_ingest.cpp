// A feed run of the built program at scale: `ingest` over 200 feeds of 20
// entries each (4,200 requests) from a local site that waits 20 ms before
// every answer, 16 feeds at a time, once with small pages (2 KB) and once
// with report-sized ones (30-40 KB of report-like text with indicators,
// family names and technique phrases). Reported: wall time, the ideal time
// (requests x delay / concurrency, the run if only the server's waits
// counted), their ratio, the child's CPU time and its peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shared/core/db.h"
#include "tests/rules/report_corpus.h"
#include "tests/support/fake_site.h"
#include "tests/support/support.h"
#include "velka-ti/ref_intel/malware_families.h"
#include "velka-ti/rules/attack_map.h"

namespace {

using velka::test::FakeSite;
using velka::test::Installation;

constexpr int kFeeds = 200;
constexpr int kEntries = 20;
constexpr int kConcurrency = 16;
constexpr auto kDelay = std::chrono::milliseconds(20);

using PageMaker = std::function<std::string(int, int)>;

// Report pages made once and served in turn, each with its own heading.
PageMaker report_pages() {
  const std::string source = VELKA_SOURCE_DIR;
  velka::test::ReportMaterial m;
  m.families = velka::ref_intel::load_malware_families({source + "/assets/reference/malware_families.json"});
  for (const auto& rule : velka::rules::load_attack_map(source + "/config/attack_map.yaml"))
    m.phrases.insert(m.phrases.end(), rule.phrases.begin(), rule.phrases.end());
  auto pool = std::make_shared<std::vector<std::string>>();
  std::mt19937 rng(3);
  for (int i = 0; i < 64; ++i) pool->push_back(velka::test::report_page(rng, 30'000 + rng() % 10'000, m, "@@"));
  return [pool](int n, int e) {
    std::string page = (*pool)[static_cast<std::size_t>(n * kEntries + e) % pool->size()];
    const std::string title = "Report " + std::to_string(n) + "-" + std::to_string(e);
    for (std::size_t at = page.find("@@"); at != std::string::npos; at = page.find("@@", at))
      page.replace(at, 2, title);
    return page;
  };
}

void run_ingest(benchmark::State& state, PageMaker pages) {
  // Spread over enough servers that the site never queues a request.
  FakeSite site({.threads = 64, .delay = kDelay, .generated_entries = kEntries, .servers = 4, .page = std::move(pages)});
  std::string list = "feeds:\n";
  for (int n = 0; n < kFeeds; ++n) list += "  - " + site.generated_feed_url(n) + "\n";

  long peak = 0;
  double wall = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Installation inst;  // a fresh database for every run
    velka::test::write_file(inst.root() / "feeds.yaml", list);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    velka::test::ProgramRun r = inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string(),
                                          "--concurrency", std::to_string(kConcurrency)});
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.exit_status != 0) state.SkipWithError(r.err.c_str());
    state.SetIterationTime(elapsed);
    wall += elapsed;
    cpu += r.cpu_seconds;
    peak = std::max(peak, r.peak_rss_kib);
  }
  const double requests = double(kFeeds) * (kEntries + 1);
  const double ideal = requests * std::chrono::duration<double>(kDelay).count() / kConcurrency;
  const double mean = wall / double(state.iterations());
  state.counters["ideal_s"] = ideal;
  state.counters["wall_s"] = mean;
  state.counters["wall_over_ideal"] = mean / ideal;
  state.counters["cpu_s"] = cpu / double(state.iterations());
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_IngestManyFeeds(benchmark::State& state) { run_ingest(state, velka::test::generated_page); }
void BM_IngestReportSizedPages(benchmark::State& state) { run_ingest(state, report_pages()); }

BENCHMARK(BM_IngestManyFeeds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IngestReportSizedPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
