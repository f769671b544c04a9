// `ingest-twitter` of the built program storing 10,000 posts: 100 hashtag
// searches of 100 posts each from a local fake of the X API, every post
// carrying an address and a SHA-256 digest. Reported: wall time and posts
// stored with their indicators per second (target: at least 5,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "shared/core/db.h"
#include "tests/ingest/fake_x_api.h"
#include "tests/support/support.h"

namespace {

using velka::test::FakeXApi;
using velka::test::Installation;

constexpr int kSearches = 100;
// Matches the --max-results value passed to the program; with kSearches it gives the 10,000 posts
// the stored count is checked against.
constexpr int kPostsPerSearch = 100;

// Makes 64 hex digits from n: the product wraps at 32 bits, each digit takes four bits of it at a
// shift of 0 to 27, and the XOR with the position varies the repeats. For n = 0 the product is 0
// and the result is 0123456789abcdef four times over. The multiplier is odd, so the post numbers
// used here all give different digests.
std::string digest(int n) {
  static const char* kHex = "0123456789abcdef";
  std::string d(64, '0');
  for (int i = 0; i < 64; ++i) d[i] = kHex[(n * 2654435761u >> (i % 28)) % 16 ^ (i % 16)];
  return d;
}

void BM_IngestTwitterSearch(benchmark::State& state) {
  std::map<std::string, std::string> bodies;  // query -> response
  std::string yaml = "bearer: bench-token\nhashtags:\n";
  for (int s = 0; s < kSearches; ++s) {
    const std::string tag = "tag" + std::to_string(s);
    yaml += "  - " + tag + "\n";
    std::string data;
    for (int p = 0; p < kPostsPerSearch; ++p) {
      // Numbers the posts without gaps across the searches: search 3, post 7 is 307.
      const int n = s * kPostsPerSearch + p;
      // The last two address parts come from n, so no two posts share an address: 9,999 gives 39
      // and 250.
      data += (data.empty() ? "" : ",") + velka::test::fake_post(
          std::to_string(1'000'000 + n), "\"Loader beacons to 45.77." + std::to_string(n / 250 % 250) + "." +
                                             std::to_string(n % 250 + 1) + " payload sha256 " + digest(n) + "\"");
    }
    // The key must equal the query parameter the program sends, character for character, or the
    // fallback finds no body for it.
    bodies["#" + tag + " lang:en"] = R"({"data":[)" + data + "]}";
  }
  FakeXApi api(8);
  // Holds bodies by reference; bodies is declared before api and so outlives it.
  api.fallback = [&bodies](const httplib::Request& req) -> std::optional<velka::test::FakeAnswer> {
    auto it = bodies.find(req.get_param_value("query"));
    if (it == bodies.end()) return std::nullopt;
    return velka::test::FakeAnswer{200, it->second, {}};
  };

  double wall = 0;
  std::int64_t stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Installation inst;  // a fresh database for every run
    velka::test::write_file(inst.work_dir() / "twitter.yaml", yaml);
    velka::test::RunOptions options;
    options.set_env = {{"VELKA_TI_X_API_BASE", api.base()}, {"VELKA_TI_DB", (inst.root() / "x.db").string()}};
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    velka::test::ProgramRun r = inst.run({"ingest-twitter", "--max-results", "100"}, options);
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.exit_status != 0) state.SkipWithError(r.err.c_str());
    // With UseManualTime this is the time reported, covering just the program's run and not the
    // setup or the check.
    state.SetIterationTime(elapsed);
    wall += elapsed;
    state.PauseTiming();
    velka::db::Connection conn = velka::db::Connection::open((inst.root() / "x.db").string());
    // Counting distinct items means a post counts once, and only if its digest was stored with it.
    auto st = conn.prepare("SELECT COUNT(DISTINCT item_id) FROM iocs WHERE type='sha256'");
    stored = st.step() ? st.column_int64(0) : 0;
    if (stored != kSearches * kPostsPerSearch) state.SkipWithError("not every post was stored with its indicators");
    state.ResumeTiming();
  }
  // A mean of 2 s over the runs would give 5,000 posts per second.
  const double mean = wall / double(state.iterations());
  state.counters["wall_s"] = mean;
  state.counters["posts_per_s"] = double(stored) / mean;
}

BENCHMARK(BM_IngestTwitterSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
