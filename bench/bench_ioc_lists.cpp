// IOC lists and indicator exports at scale. A database that already holds
// 1,000,000 indicators takes a 1,000,000-line list (mixed types, 30 %
// defanged) through `ioc-import`; the same import of the already-clean rows
// through the sqlite3 shell's .import is the yardstick. `export-iocs-csv`
// and `export-stix` run on the database of 1,000,000 indicators. The same
// list as "type,value" lines goes through `bulk-import-iocs`, and a STIX
// bundle of about 38 MB (84,000 indicators, a few hundred named objects)
// through `ingest-stix`.
// Reported: lines, rows or objects per second, and the program's peak memory.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "shared/core/db.h"
#include "shared/core/output_file.h"
#include "tests/support/support.h"
#include "velka-ti/ioc/ioc_csv_export.h"
#include "velka-ti/ioc/ioc_lists.h"
#include "velka-ti/ioc/stix_export.h"
#include "velka-ti/store/schema.h"

namespace {

using velka::test::Installation;
using velka::test::ProgramRun;
namespace db = velka::db;

constexpr int kItems = 10'000;
constexpr int kIocsPerItem = 100;  // 1,000,000 stored indicators
constexpr int kEnriched = 20'000;  // every 50th indicator, 3 or more hits
constexpr int kListLines = 1'000'000;
constexpr int kSpareItems = 8;     // each import run fills a fresh item
constexpr int kBundleIndicators = 84'000;
constexpr int kBundleNamed = 400;  // malware, tools, attack patterns, vulnerabilities

std::string db_path(const Installation& inst) { return (inst.bin_dir() / "ti.db").string(); }

std::string hex(int width, long long n) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%0*llx", width, n);
  return buf;
}

// Line i of the list: three lines in ten are defanged (addresses, hosts,
// links, mailboxes and typed lines), the rest clean, over all eight types.
std::string list_line(int i) {
  const std::string n = std::to_string(i);
  const std::string ip = std::to_string(11 + i % 200) + "." + std::to_string(i / 65536 % 256) + "." +
                         std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
  if (i % 10 < 3) {
    switch (i / 10 % 5) {
      case 0: return ip.substr(0, ip.rfind('.')) + "[.]" + ip.substr(ip.rfind('.') + 1);
      case 1: return "host" + n + "[.]evil[.]example";
      case 2: return "hxxps://cdn" + n + "[.]evil[.]example/payload/" + n + ".bin";
      case 3: return "user" + n + "[at]mail[.]example";
      default: return "c2-" + n + "[.]example,domain";
    }
  }
  switch (i / 10 % 10) {
    case 0: return ip;
    case 1: return "host" + n + ".bad.example";
    case 2: return "https://drop" + n + ".example/gate.php?id=" + n;
    case 3: return hex(32, 0x5000000000LL + i);
    case 4: return hex(40, 0x6000000000LL + i);
    case 5: return hex(64, 0x7000000000LL + i);
    case 6: return "actor" + n + "@phish.example";
    case 7: return "CVE-2024-" + std::to_string(10000 + i);
    case 8: return "  " + ip + ",ip  ";
    default: return "# note " + n;
  }
}

// Object i of the bundle: an indicator over one or two of the pattern
// kinds, in the layout of a partner feed.
std::string bundle_indicator(int i) {
  const std::string n = std::to_string(i);
  std::string pattern;
  switch (i % 4) {
    case 0: pattern = "[ipv4-addr:value = '" + std::to_string(20 + i % 200) + "." + std::to_string(i / 256 % 256) +
                      "." + std::to_string(i % 256) + ".7']"; break;
    case 1: pattern = "[domain-name:value = 'c2-" + n + ".bundle.example'] OR [url:value = 'https://c2-" + n +
                      ".bundle.example/gate.php']"; break;
    case 2: pattern = "[file:hashes.'SHA-256' = '" + hex(64, 0x8000000000LL + i) + "']"; break;
    default: pattern = "[file:hashes.MD5 = '" + hex(32, 0x9000000000LL + i) + "']"; break;
  }
  return R"({"type":"indicator","spec_version":"2.1","id":"indicator--)" + hex(8, i) +
         R"(-8d0b-4f4e-9d43-3f0a3e0a2c11","created":"2024-04-01T12:00:00.000Z","modified":"2024-04-01T12:00:00.000Z",)"
         R"("name":"Partner indicator )" + n + R"(","description":"Seen in the partner's sinkhole during the campaign.",)"
         R"("pattern":")" + pattern + R"(","pattern_type":"stix","valid_from":"2024-04-01T12:00:00Z",)"
         R"("labels":["malicious-activity"]})";
}

std::string bundle_named(int i) {
  const std::string n = std::to_string(i);
  switch (i % 4) {
    case 0: return R"({"type":"malware","spec_version":"2.1","id":"malware--)" + n + R"(","name":"Family )" + n +
                   R"(","is_family":true})";
    case 1: return R"({"type":"tool","spec_version":"2.1","id":"tool--)" + n + R"(","name":"Tool )" + n + R"("})";
    case 2: return R"({"type":"attack-pattern","spec_version":"2.1","id":"attack-pattern--)" + n +
                   R"(","name":"Technique","external_references":[{"source_name":"mitre-attack","external_id":"T)" +
                   std::to_string(1000 + i) + R"("}]})";
    default: return R"({"type":"vulnerability","spec_version":"2.1","id":"vulnerability--)" + n +
                    R"(","name":"CVE-2024-)" + std::to_string(20000 + i) + R"("})";
  }
}

struct Fixture {
  Installation inst;
  std::int64_t first_spare = 0;
  std::size_t list_candidates = 0;
  std::size_t bundle_bytes = 0;
};

Fixture& fixture() {
  static Fixture f;
  static bool done = [] {
    db::Connection conn = velka::store::open_database(db_path(f.inst));
    velka::store::apply_schema(conn);
    db::Transaction tx(conn);
    db::Statement item = conn.prepare(
        "INSERT INTO items(source, source_url, item_url, title, first_seen_at)"
        " VALUES ('Bench', 'https://feed.example/rss', ?1, 'Report', datetime('now'))");
    db::Statement ioc = conn.prepare(
        "INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, datetime('now'))");
    db::Statement enrich = conn.prepare(
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score, first_seen) VALUES (?1, ?2, ?3, ?4,"
        " '2024-01-02 03:04:05')");
    static const char* kTypes[] = {"ip", "domain", "url", "sha256", "md5"};
    for (int i = 0; i < kItems + kSpareItems; ++i) {
      item.bind(1, "https://news.example/a/" + std::to_string(i));
      item.run();
      item.reset();
      const std::int64_t id = conn.last_insert_rowid();
      if (i == kItems) f.first_spare = id;
      if (i >= kItems) continue;
      for (int k = 0; k < kIocsPerItem; ++k) {
        const int n = i * kIocsPerItem + k;
        const char* type = kTypes[n % 5];
        std::string value = n % 5 == 0   ? "5." + std::to_string(n / 65536 % 256) + "." +
                                             std::to_string(n / 256 % 256) + "." + std::to_string(n % 256)
                            : n % 5 == 1 ? "stored" + std::to_string(n) + ".example"
                            : n % 5 == 2 ? "https://stored.example/" + std::to_string(n)
                            : n % 5 == 3 ? hex(64, n)
                                         : hex(32, n);
        ioc.bind(1, id).bind(2, type).bind(3, value);
        ioc.run();
        ioc.reset();
        if (n % (kItems * kIocsPerItem / kEnriched) == 0) {
          enrich.bind(1, value).bind(2, type).bind(3, static_cast<std::int64_t>(3 + n % 30)).bind(4, 40);
          enrich.run();
          enrich.reset();
        }
      }
    }
    tx.commit();

    // Both files are written line by line, so this process stays small: a
    // child's peak memory counts the pages it starts with.
    velka::OutputFile list = velka::OutputFile::create((f.inst.work_dir() / "list.txt").string());
    // The yardstick's input: the candidates of the list as CSV rows.
    velka::OutputFile clean = velka::OutputFile::create((f.inst.work_dir() / "clean.csv").string());
    clean.append("item_id,type,value,first_seen_at,ingested_at\n");
    // The same candidates as the comma form of `bulk-import-iocs`.
    velka::OutputFile typed = velka::OutputFile::create((f.inst.work_dir() / "typed.csv").string());
    typed.append("type,value\n");
    for (int i = 0; i < kListLines; ++i) {
      const std::string line = list_line(i);
      list.append(line);
      list.append('\n');
      if (auto c = velka::ioc::parse_ioc_line(line)) {
        ++f.list_candidates;
        clean.append("0," + c->ioc_type + ",\"" + c->value +
                     "\",2025-01-01T00:00:00+00:00,2025-01-01T00:00:00+00:00\n");
        typed.append(c->ioc_type + "," + c->value + "\n");
      }
    }
    list.close();
    clean.close();
    typed.close();
    // The first start imports the reference packs: done here, so that no
    // measured run (whichever runs first) carries it.
    if (f.inst.run({"stats"}).exit_status != 0) throw std::runtime_error("the first start failed");

    // No bundle id: each hard link of it is a bundle of its own.
    velka::OutputFile bundle = velka::OutputFile::create((f.inst.work_dir() / "bundle.json").string());
    std::string text = R"({"type":"bundle","spec_version":"2.1","objects":[)";
    for (int i = 0; i < kBundleIndicators + kBundleNamed; ++i) {
      if (i > 0) text += ",\n";
      text += i < kBundleIndicators ? bundle_indicator(i) : bundle_named(i - kBundleIndicators);
      if (text.size() > (1 << 16)) {
        f.bundle_bytes += text.size();
        bundle.append(text);
        text.clear();
      }
    }
    text += "]}\n";
    f.bundle_bytes += text.size();
    bundle.append(text);
    bundle.close();
    malloc_trim(0);
    return true;
  }();
  (void)done;
  return f;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The program's run, timed by the wall clock.
void run_program(benchmark::State& state, const std::vector<std::string>& args, double items) {
  Fixture& f = fixture();
  long peak = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ProgramRun r = f.inst.run(args);
    state.SetIterationTime(seconds_since(t0));
    if (r.exit_status != 0) state.SkipWithError(r.err.c_str());
    peak = std::max(peak, r.peak_rss_kib);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.counters["program_peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

// Exports first, while the database holds exactly the seeded indicators.
void BM_ExportIocsCsvInProcess(benchmark::State& state) {
  Fixture& f = fixture();
  db::Connection conn = velka::store::open_database(db_path(f.inst));
  std::ostringstream sink;
  for (auto _ : state) velka::ioc::export_iocs_csv(conn, (f.inst.work_dir() / "iocs.csv").string(), sink);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kItems * kIocsPerItem);
}
void BM_ExportIocsCsvProgram(benchmark::State& state) {
  std::filesystem::create_directories(fixture().inst.work_dir() / "exports");
  run_program(state, {"export-iocs-csv"}, double(kItems) * kIocsPerItem);
}
void BM_ExportStixProgram(benchmark::State& state) { run_program(state, {"export-stix"}, 70); }

void BM_ParseIocList(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string list = velka::test::read_file(f.inst.work_dir() / "list.txt");
  for (auto _ : state) benchmark::DoNotOptimize(velka::ioc::parse_ioc_text(list));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kListLines);
}

// Each run imports the whole list into a new item, so every line is a new
// row in a database of 1,000,000 indicators and more.
int next_spare = 0;
std::string spare_item() { return std::to_string(fixture().first_spare + next_spare++); }

void BM_IocImportProgram(benchmark::State& state) {
  Fixture& f = fixture();
  long peak = 0;
  for (auto _ : state) {
    const std::string item = spare_item();
    auto t0 = std::chrono::steady_clock::now();
    ProgramRun r = f.inst.run({"ioc-import", "list.txt", item});
    state.SetIterationTime(seconds_since(t0));
    if (r.exit_status != 0 || r.err.find("Inserted " + std::to_string(f.list_candidates)) != 0) {
      state.SkipWithError(r.err.c_str());
    }
    peak = std::max(peak, r.peak_rss_kib);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kListLines);
  state.counters["program_peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

// Each run reads the list under a new name, so that it fills an article
// of its own.
int next_link = 0;
std::string linked_copy(const char* file) {
  Fixture& f = fixture();
  const std::filesystem::path from = f.inst.work_dir() / file;
  const std::string name = std::to_string(next_link++) + "-" + file;
  std::filesystem::create_hard_link(from, f.inst.work_dir() / name);
  return name;
}

// `command` on a new name of `file` per run; its output must hold `want`.
void run_file_import(benchmark::State& state, const char* command, const char* file, const std::string& want,
                     double items) {
  Fixture& f = fixture();
  long peak = 0;
  for (auto _ : state) {
    const std::string name = linked_copy(file);
    auto t0 = std::chrono::steady_clock::now();
    ProgramRun r = f.inst.run({command, name});
    state.SetIterationTime(seconds_since(t0));
    if (r.exit_status != 0 || r.out.find(want) == std::string::npos) state.SkipWithError((r.out + r.err).c_str());
    peak = std::max(peak, r.peak_rss_kib);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.counters["program_peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_BulkImportIocsProgram(benchmark::State& state) {
  const std::size_t rows = fixture().list_candidates;
  run_file_import(state, "bulk-import-iocs", "typed.csv", " inserted=" + std::to_string(rows), double(rows));
}

void BM_IngestStixProgram(benchmark::State& state) {
  run_file_import(state, "ingest-stix", "bundle.json", " indicators_seen=" + std::to_string(kBundleIndicators),
                  kBundleIndicators + kBundleNamed);
  state.counters["bundle_MB"] = static_cast<double>(fixture().bundle_bytes) / 1e6;
}

// The yardstick: the sqlite3 shell loading the same rows, already parsed
// and refanged, with .import into a staging table and one INSERT OR IGNORE.
void BM_SqliteShellImportOfCleanCsv(benchmark::State& state) {
  Fixture& f = fixture();
  const std::filesystem::path shell = "/usr/bin/sqlite3";
  if (!std::filesystem::exists(shell)) {
    state.SkipWithError("the sqlite3 shell is not installed");
    return;
  }
  for (auto _ : state) {
    const std::string item = spare_item();
    auto t0 = std::chrono::steady_clock::now();
    ProgramRun r = velka::test::run_process(
        shell,
        {db_path(f.inst), ".import --csv clean.csv staging",
         "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at, ingested_at)"
         " SELECT " + item + ", type, value, first_seen_at, ingested_at FROM staging",
         "DROP TABLE staging"},
        f.inst.environment(), f.inst.work_dir(), "");
    state.SetIterationTime(seconds_since(t0));
    if (r.exit_status != 0) state.SkipWithError(r.err.c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kListLines);
}

BENCHMARK(BM_ExportIocsCsvInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportIocsCsvProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ExportStixProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_IocImportProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_BulkImportIocsProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_IngestStixProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SqliteShellImportOfCleanCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
// Last: it holds the whole list in this process.
BENCHMARK(BM_ParseIocList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
