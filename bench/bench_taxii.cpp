// The TAXII server under load: wrk on loopback, 8 connections, against the
// objects endpoint (pages of 100 indicators, spread over every page of a
// 100,000-indicator database) and against discovery. Targets: at least
// 5,000 objects requests per second with a 99th percentile under 20 ms.
// Reported: requests per second and the 50th/99th percentile latency.
// Needs wrk (scripts/bench_tools installs it); skipped without it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "shared/core/db.h"
#include "tests/support/support.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/taxii/objects_query.h"
#include "velka-ti/taxii/taxii_server.h"

namespace {

namespace db = velka::db;
namespace taxii = velka::taxii;
using velka::test::TempDir;

constexpr int kIndicators = 100'000;
constexpr int kPageSize = 100;
constexpr const char* kWrk = "/usr/bin/wrk";

void seed(const std::string& path) {
  db::Connection c = velka::store::open_database(path);
  velka::store::apply_schema(c);
  db::Transaction tx(c);
  c.execute("INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', 'https://a.example/1')");
  db::Statement ioc = c.prepare(
      "INSERT INTO iocs(item_id, type, value, first_seen_at, ingested_at) VALUES (1, ?1, ?2, ?3, ?3)");
  db::Statement enr = c.prepare("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?1, ?2, 7)");
  for (int i = 0; i < kIndicators; ++i) {
    const bool ip = i % 2 == 0;
    const std::string value = ip ? "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                                       std::to_string(i % 256)
                                 : "host" + std::to_string(i) + ".example";
    ioc.bind_all(ip ? "ip" : "domain", value, std::string("2025-01-01T00:00:00+00:00"));
    ioc.run();
    ioc.reset();
    enr.bind_all(value, ip ? "ip" : "domain");
    enr.run();
    enr.reset();
  }
  tx.commit();
}

struct Fixture {
  TempDir dir;
  std::string db_path = (dir / "bench.db").string();
  std::optional<taxii::Server> server;
  std::thread thread;
  int port = 0;

  Fixture() {
    seed(db_path);
    server.emplace(taxii::ServerConfig{db_path, std::nullopt});
    port = server->bind(*taxii::parse_bind_address("127.0.0.1:0"));
    thread = std::thread([this] { server->serve(); });
  }
  ~Fixture() {
    server->stop();
    thread.join();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double millis(const std::string& number, const std::string& unit) {
  const double v = std::stod(number);
  if (unit == "us") return v / 1000.0;
  if (unit == "s") return v * 1000.0;
  return v;
}

// Runs wrk with a request script and reports its figures as counters.
void run_wrk(benchmark::State& state, const std::string& script) {
  if (!std::filesystem::exists(kWrk)) {
    state.SkipWithError("wrk is not installed (scripts/bench_tools)");
    return;
  }
  Fixture& f = fixture();
  const auto lua = f.dir / "requests.lua";
  velka::test::write_file(lua, script);
  velka::test::ProgramRun run;
  for (auto _ : state) {
    run = velka::test::run_process(kWrk,
                                   {"-t", "4", "-c", "8", "-d", "10s", "--latency", "-s", lua.string(),
                                    "http://127.0.0.1:" + std::to_string(f.port)},
                                   {"PATH=/usr/bin:/bin"}, f.dir.path(), "");
  }
  std::smatch m;
  if (!std::regex_search(run.out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    state.SkipWithError(("unexpected wrk output: " + run.out + run.err).c_str());
    return;
  }
  state.counters["req_per_s"] = std::stod(m[1]);
  if (std::regex_search(run.out, m, std::regex(R"(50%\s+([0-9.]+)(us|ms|s))"))) {
    state.counters["p50_ms"] = millis(m[1], m[2]);
  }
  if (std::regex_search(run.out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s))"))) {
    state.counters["p99_ms"] = millis(m[1], m[2]);
  }
  if (std::regex_search(run.out, m, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))"))) {
    state.SkipWithError(("failed requests: " + m[1].str()).c_str());
  }
}

// Every page of the curated collection in turn, by its paging token.
void BM_ObjectsPages(benchmark::State& state) {
  std::string script = "local paths = {\n";
  for (int row = 0; row < kIndicators; row += kPageSize) {
    std::string path = "/taxii2/api/collections/velka-public-iocs/objects/?limit=" + std::to_string(kPageSize);
    if (row > 0) path += "&next=" + taxii::encode_next(row);
    script += "  \"" + path + "\",\n";
  }
  script +=
      "}\nlocal n = 0\nrequest = function()\n  n = n + 1\n"
      "  return wrk.format(\"GET\", paths[(n % #paths) + 1])\nend\n";
  run_wrk(state, script);
}
BENCHMARK(BM_ObjectsPages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Discovery(benchmark::State& state) {
  run_wrk(state, "request = function() return wrk.format(\"GET\", \"/taxii2/\") end\n");
}
BENCHMARK(BM_Discovery)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
