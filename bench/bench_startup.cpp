// Start-up cost: `velka-ti stats` on an empty database, run as a whole
// process many times, with and without the shipped reference packs. Reported: wall time per run (median over the
// repetitions) and the child's peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "tests/support/support.h"

namespace {

using velka::test::Installation;
using velka::test::InstallOptions;

// new_file: every run creates the database; otherwise every run opens the
// empty database the first run made.
void run_stats(benchmark::State& state, const InstallOptions& install, bool new_file) {
  Installation inst(install);
  if (!new_file) inst.run({"stats"});
  long peak = 0;
  for (auto _ : state) {
    if (new_file) {
      for (const char* f : {"ti.db", "ti.db-wal", "ti.db-shm"}) std::filesystem::remove(inst.bin_dir() / f);
    }
    auto start = std::chrono::steady_clock::now();
    velka::test::ProgramRun r = inst.run({"stats"});
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (r.exit_status != 0) state.SkipWithError(r.err.c_str());
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    peak = std::max(peak, r.peak_rss_kib);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_StartupWithPacks(benchmark::State& state) { run_stats(state, {}, state.range(0) != 0); }
void BM_StartupWithoutPacks(benchmark::State& state) {
  run_stats(state, InstallOptions{.copy_assets = false}, state.range(0) != 0);
}

// Argument 1: a new database file every run; 0: the same empty database.
BENCHMARK(BM_StartupWithPacks)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupWithoutPacks)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5)->Repetitions(20)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
