// Export throughput: 1,000,000 indicator rows to CSV (`export-iocs`) and
// 100,000 artifacts to NDJSON (`export-artifacts`). Reported: rows per
// second of the export, and the peak memory of the program doing it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "shared/core/db.h"
#include "shared/core/time.h"
#include "tests/support/support.h"
#include "velka-ti/store/artifacts.h"
#include "velka-ti/store/exports.h"
#include "velka-ti/store/schema.h"

namespace {

using velka::test::Installation;

// Seeding and the reported rate both use these counts, so a change here keeps the two in step. The
// limits passed to the exports further down are literals and must stay above the products, or the
// export writes fewer rows than the rate counts.
constexpr int kItems = 10'000;
constexpr int kIocsPerItem = 100;    // 1,000,000 indicator rows
constexpr int kArtifactsPerItem = 10;  // 100,000 artifacts

// One installation with a seeded database, shared by both benchmarks.
Installation& seeded() {
  // Both statics are initialised on the first call only, so whichever benchmark runs first does
  // the seeding and the other finds the rows in place.
  static Installation inst;
  static bool done = [] {
    namespace db = velka::db;
    db::Connection conn = velka::store::open_database((inst.bin_dir() / "ti.db").string());
    velka::store::apply_schema(conn);
    // One transaction spans all 1,110,000 inserts. Without it SQLite would commit after each row,
    // and seeding would take far longer.
    db::Transaction tx(conn);
    db::Statement item = conn.prepare(
        "INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, country,"
        " confidence) VALUES ('Bench Source', 'https://feed.example/rss', ?1, ?2, ?3, ?3, 'US', 'High')");
    db::Statement ioc = conn.prepare(
        "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, datetime('now'))");
    db::Statement art = conn.prepare(
        "INSERT INTO artifacts(item_id, kind, name, content) VALUES (?1, 'yara', ?2, ?3)");
    const std::string now = velka::timeutil::to_rfc3339(velka::timeutil::now());
    for (int i = 0; i < kItems; ++i) {
      item.bind(1, "https://news.example/article/" + std::to_string(i))
          .bind(2, "Campaign report, part " + std::to_string(i))
          .bind(3, now);
      item.run();
      item.reset();
      // Read before the inserts below, since each of them changes the connection's last rowid.
      std::int64_t id = conn.last_insert_rowid();
      for (int k = 0; k < kIocsPerItem; ++k) {
        bool ip = k % 2 == 0;
        char hash[65];
        // Since k stays below 100, i * 1000 + k is different for each hash row: item 12 with k = 7
        // gives 12007, hex 2ee7, padded with zeros to 64 digits.
        std::snprintf(hash, sizeof hash, "%064x", i * 1000 + k);
        std::string value = ip ? "203.0." + std::to_string(k) + "." + std::to_string(i % 250) : hash;
        ioc.bind(1, id).bind(2, ip ? "ip" : "sha256").bind(3, value);
        ioc.run();
        ioc.reset();
      }
      for (int k = 0; k < kArtifactsPerItem; ++k) {
        // The content holds line breaks, quotes and backslashes, so the NDJSON export has escaping
        // to do on every row.
        art.bind(1, id)
            .bind(2, "rule_" + std::to_string(k))
            .bind(3, "rule r" + std::to_string(i) + "_" + std::to_string(k) +
                         " {\n  strings:\n    $a = \"evil\\t\\\"x\\\"\"\n  condition:\n    $a\n}\n");
        art.run();
        art.reset();
      }
    }
    tx.commit();
    return true;
  }();
  (void)done;
  return inst;
}

// Rows per second of the export itself (in this process, on the seeded
// database), and the peak memory of the whole program doing the same export.
template <class Export>
void run_export(benchmark::State& state, Export&& export_rows, const std::vector<std::string>& args,
                double rows) {
  // Called ahead of the timed loop, which keeps the seeding out of the measurement.
  Installation& inst = seeded();
  velka::db::Connection conn = velka::store::open_database((inst.bin_dir() / "ti.db").string());
  for (auto _ : state) export_rows(conn, (inst.work_dir() / "bench.out").string());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));

  // A separate process run once after the loop: its time is not in the rate, and its peak memory
  // leaves out what seeding used here.
  velka::test::ProgramRun r = inst.run(args);
  if (r.exit_status != 0) state.SkipWithError(r.err.c_str());
  state.counters["program_peak_rss_MiB"] = static_cast<double>(r.peak_rss_kib) / 1024.0;
}

void BM_ExportIocsCsv(benchmark::State& state) {
  run_export(
      state,
      [](velka::db::Connection& conn, const std::string& out) {
        velka::store::export_extracted_iocs(conn, out, 2'000'000, false);
      },
      {"export-iocs", "--out", "iocs.csv", "--limit", "2000000"}, double(kItems) * kIocsPerItem);
}
void BM_ExportArtifactsNdjson(benchmark::State& state) {
  run_export(
      state,
      [](velka::db::Connection& conn, const std::string& out) {
        velka::store::export_artifacts(conn, "yara", out, 0, false, 200'000);
      },
      {"export-artifacts", "--kind", "yara", "--out", "rules.ndjson", "--limit", "200000"},
      double(kItems) * kArtifactsPerItem);
}

// Real time makes the rate count waits on the disk too, not just CPU time.
BENCHMARK(BM_ExportIocsCsv)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExportArtifactsNdjson)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
