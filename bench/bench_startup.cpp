// Start-up cost: `velka-ti stats` on an empty database, run as a whole
// process many times. Reported: wall time per run (median over the
// repetitions) and the child's peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "tests/support/support.h"

namespace {

using velka::test::Installation;
using velka::test::InstallOptions;

void run_stats(benchmark::State& state, const InstallOptions& install) {
  Installation inst(install);
  long peak = 0;
  for (auto _ : state) {
    std::filesystem::remove(inst.bin_dir() / "ti.db");
    auto start = std::chrono::steady_clock::now();
    velka::test::ProgramRun r = inst.run({"stats"});
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (r.exit_status != 0) state.SkipWithError(r.err.c_str());
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    peak = std::max(peak, r.peak_rss_kib);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_StartupWithPacks(benchmark::State& state) { run_stats(state, {}); }
void BM_StartupWithoutPacks(benchmark::State& state) {
  run_stats(state, InstallOptions{.copy_assets = false});
}

BENCHMARK(BM_StartupWithPacks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)
    ->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupWithoutPacks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)
    ->Repetitions(20)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
