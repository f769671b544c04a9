// The TAXII server under load: wrk on loopback, 8 connections, against the
// objects endpoint (pages of 100 indicators, spread over every page of a
// 100,000-indicator database, in the order of their dates added, by paging
// token and by added_after) and against discovery; and 64 connections for
// 60 s, which must see no error and no time-out. Targets: at least 5,000
// objects requests per second with a 99th percentile under 20 ms.
// Reported: requests per second, the 50th/99th percentile latency, and
// errors and time-outs.
// Needs wrk (scripts/bench_tools installs it); skipped without it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shared/core/db.h"
#include "tests/support/support.h"
#include "shared/core/time.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/taxii/objects_query.h"
#include "velka-ti/taxii/taxii_pull.h"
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
    // Stored a second apart, and so dated.
    ioc.bind_all(ip ? "ip" : "domain", value,
                 velka::timeutil::to_rfc3339(velka::timeutil::Instant{} + std::chrono::seconds(1'735'689'600 + i)));
    ioc.run();
    ioc.reset();
    enr.bind_all(value, ip ? "ip" : "domain");
    enr.run();
    enr.reset();
  }
  tx.commit();
  // Dated from what is stored: each added when it was stored.
  velka::taxii::prepare_taxii_tables(c);
}

// The place after every 100th indicator of the collection's order.
std::vector<taxii::PageKey> page_keys(const std::string& path) {
  db::Connection c = db::Connection::open(path);
  db::Statement st = c.prepare("SELECT added_at, id FROM curated_indicators ORDER BY added_at, id");
  std::vector<taxii::PageKey> keys;
  for (int n = 1; st.step(); ++n) {
    if (n % kPageSize == 0) keys.push_back({st.column_text(0), st.column_int64(1)});
  }
  return keys;
}

struct Fixture {
  TempDir dir;
  std::string db_path = (dir / "bench.db").string();
  std::optional<taxii::Server> server;
  std::thread thread;
  int port = 0;
  std::vector<taxii::PageKey> keys;

  Fixture() {
    seed(db_path);
    keys = page_keys(db_path);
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
void run_wrk(benchmark::State& state, const std::string& script, int connections = 8, int seconds = 10) {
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
                                   {"-t", "4", "-c", std::to_string(connections), "-d",
                                    std::to_string(seconds) + "s", "--latency", "-s", lua.string(),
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
  if (std::regex_search(run.out, m,
                        std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))"))) {
    state.counters["errors"] = std::stod(m[1]) + std::stod(m[2]) + std::stod(m[3]);
    state.counters["timeouts"] = std::stod(m[4]);
    state.SkipWithError(("socket errors: " + m[0].str()).c_str());
  }
  if (std::regex_search(run.out, m, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))"))) {
    state.SkipWithError(("failed requests: " + m[1].str()).c_str());
  }
}

// A Lua table of request paths.
std::string paths_script(const std::vector<std::string>& paths) {
  std::string script = "local paths = {\n";
  for (const auto& p : paths) script += "  \"" + p + "\",\n";
  script +=
      "}\nlocal n = 0\nrequest = function()\n  n = n + 1\n"
      "  return wrk.format(\"GET\", paths[(n % #paths) + 1])\nend\n";
  return script;
}

constexpr const char* kObjects = "/taxii2/api/collections/velka-public-iocs/objects/?limit=100";

// Every page of the curated collection in turn, by its paging token.
void BM_ObjectsPages(benchmark::State& state) {
  std::vector<std::string> paths = {kObjects};
  for (const auto& key : fixture().keys) paths.push_back(std::string(kObjects) + "&next=" + taxii::encode_next(key));
  run_wrk(state, paths_script(paths));
}
BENCHMARK(BM_ObjectsPages)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Polls: the page of everything added after a time, over the whole collection.
void BM_ObjectsAddedAfter(benchmark::State& state) {
  std::vector<std::string> paths;
  for (const auto& key : fixture().keys) paths.push_back(std::string(kObjects) + "&added_after=" + key.added);
  run_wrk(state, paths_script(paths));
}
BENCHMARK(BM_ObjectsAddedAfter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 64 connections for a minute: no request may fail or time out.
void BM_ObjectsManyConnections(benchmark::State& state) {
  std::vector<std::string> paths = {kObjects};
  for (const auto& key : fixture().keys) paths.push_back(std::string(kObjects) + "&next=" + taxii::encode_next(key));
  run_wrk(state, paths_script(paths), 64, 60);
}
BENCHMARK(BM_ObjectsManyConnections)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Discovery(benchmark::State& state) {
  run_wrk(state, "request = function() return wrk.format(\"GET\", \"/taxii2/\") end\n");
}
BENCHMARK(BM_Discovery)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
