// Start-up cost: `velka-ti stats` run as a whole process many times, on the
// empty database of an earlier run with the shipped reference packs, the
// same with a new database file every run, and without packs; each as wall
// time per run (median over the repetitions), the child's peak memory, and
// the ratio to `velka-ti --version` measured in the same run
// ("x_version"). Beside them, the parsing alone of what every start reads:
// the reference packs and the phrase map, in bytes per second; and the
// check that lets a start over unchanged packs skip their import.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "shared/core/file.h"
#include "tests/support/support.h"
#include "shared/core/db.h"
#include "velka-ti/ref_intel/pack_fingerprint.h"
#include "velka-ti/ref_intel/pack_formats.h"
#include "velka-ti/rules/attack_map.h"

namespace {

using velka::test::Installation;
using velka::test::InstallOptions;

double seconds_of(const Installation& inst, const std::vector<std::string>& args, long* peak = nullptr,
                  benchmark::State* state = nullptr) {
  auto start = std::chrono::steady_clock::now();
  velka::test::ProgramRun r = inst.run(args);
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (r.exit_status != 0 && state != nullptr) state->SkipWithError(r.err.c_str());
  if (peak != nullptr) *peak = std::max(*peak, r.peak_rss_kib);
  return std::chrono::duration<double>(elapsed).count();
}

// Median wall time of `velka-ti --version`, measured once before the
// start-up benchmarks run.
double version_seconds() {
  static const double median = [] {
    Installation inst;
    std::vector<double> runs;
    for (int i = 0; i < 41; ++i) runs.push_back(seconds_of(inst, {"--version"}));
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
  }();
  return median;
}

void BM_Version(benchmark::State& state) {
  Installation inst;
  double total = 0;
  for (auto _ : state) {
    double s = seconds_of(inst, {"--version"}, nullptr, &state);
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["x_version"] = total / static_cast<double>(state.iterations()) / version_seconds();
}

// new_file: every run creates the database; otherwise every run opens the
// empty database the first run made.
void run_stats(benchmark::State& state, const InstallOptions& install, bool new_file) {
  Installation inst(install);
  if (!new_file) inst.run({"stats"});
  long peak = 0;
  double total = 0;
  for (auto _ : state) {
    if (new_file) {
      for (const char* f : {"ti.db", "ti.db-wal", "ti.db-shm"}) std::filesystem::remove(inst.bin_dir() / f);
    }
    double s = seconds_of(inst, {"stats"}, &peak, &state);
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["x_version"] = total / static_cast<double>(state.iterations()) / version_seconds();
}

void BM_StartupWithPacks(benchmark::State& state) { run_stats(state, {}, state.range(0) != 0); }
void BM_StartupWithoutPacks(benchmark::State& state) {
  run_stats(state, InstallOptions{.copy_assets = false}, state.range(0) != 0);
}

std::string shipped(const char* rel) { return velka::read_text_file(std::string(VELKA_SOURCE_DIR) + "/" + rel); }

template <class Parse>
void parse_loop(benchmark::State& state, const std::string& text, Parse&& parse) {
  for (auto _ : state) benchmark::DoNotOptimize(parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_MitrePackParsing(benchmark::State& state) {
  parse_loop(state, shipped("assets/reference/mitre_tech_baseline.json"), velka::ref_intel::parse_mitre_baseline);
}
void BM_ActorPackParsing(benchmark::State& state) {
  parse_loop(state, shipped("assets/reference/actors_mitre_baseline.json"), velka::ref_intel::parse_actor_pack);
}
void BM_MalwarePackParsing(benchmark::State& state) {
  parse_loop(state, shipped("assets/reference/malware_families.json"), velka::ref_intel::parse_malware_pack);
}
void BM_PhraseMapParsing(benchmark::State& state) {
  parse_loop(state, shipped("config/attack_map.yaml"), velka::rules::parse_attack_map);
}

// What a start over unchanged packs does instead of the imports: the
// digest of every reference table, on the database of a start with the
// shipped packs, in bytes of database file per second.
void BM_ReferenceTablesDigest(benchmark::State& state) {
  Installation inst;
  inst.run({"stats"});
  const std::filesystem::path file = inst.bin_dir() / "ti.db";
  velka::db::Connection conn = velka::db::Connection::open(file.string());
  for (auto _ : state) benchmark::DoNotOptimize(velka::ref_intel::detail::reference_tables_digest(conn));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
}

BENCHMARK(BM_Version)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5)->Repetitions(20)->ReportAggregatesOnly(true);
// Argument 1: a new database file every run; 0: the same empty database.
BENCHMARK(BM_StartupWithPacks)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_StartupWithoutPacks)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_MitrePackParsing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActorPackParsing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MalwarePackParsing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhraseMapParsing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceTablesDigest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
