// A feed run of the built program at scale: `ingest` over 200 feeds of 20
// entries each (4,200 requests) from a local site that waits 20 ms before
// every answer, 16 feeds at a time. Reported: wall time, the ideal time
// (requests x delay / concurrency, the run if only the server's waits
// counted), their ratio, and the child's peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "shared/core/db.h"
#include "tests/support/fake_site.h"
#include "tests/support/support.h"

namespace {

using velka::test::FakeSite;
using velka::test::Installation;

constexpr int kFeeds = 200;
constexpr int kEntries = 20;
constexpr int kConcurrency = 16;
constexpr auto kDelay = std::chrono::milliseconds(20);

void BM_IngestManyFeeds(benchmark::State& state) {
  // Spread over enough servers that the site never queues a request.
  FakeSite site({.threads = 64, .delay = kDelay, .generated_entries = kEntries, .servers = 4});
  std::string list = "feeds:\n";
  for (int n = 0; n < kFeeds; ++n) list += "  - " + site.generated_feed_url(n) + "\n";

  long peak = 0;
  double wall = 0;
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
    peak = std::max(peak, r.peak_rss_kib);
  }
  const double requests = double(kFeeds) * (kEntries + 1);
  const double ideal = requests * std::chrono::duration<double>(kDelay).count() / kConcurrency;
  const double mean = wall / double(state.iterations());
  state.counters["ideal_s"] = ideal;
  state.counters["wall_s"] = mean;
  state.counters["wall_over_ideal"] = mean / ideal;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

BENCHMARK(BM_IngestManyFeeds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
