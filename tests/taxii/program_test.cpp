// taxii-serve, taxii-ingest, ingest-stix and bulk-import-iocs through the
// built program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "shared/core/text.h"
#include "tests/ioc/stix_check.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "tests/taxii/taxii_client.h"
#include "velka-ti/ioc/stix_ids.h"
#include "velka-ti/taxii/taxii_pull.h"

namespace velka::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// `velka-ti taxii-serve ...` running in the background until the object
// goes away; the port is read from the listening line.
class ServeProcess {
 public:
  // Starts the server with its standard output on a pipe and returns once a whole line has
  // arrived, the output ends or the time is up. It does not throw when the server fails to start:
  // port() then stays 0, so tests check line() or port() before they use it.
  ServeProcess(const Installation& inst, const std::vector<std::string>& args, const RunOptions& opts = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    // Environment, arguments and folder are worked out before the fork, so that the child has
    // little left to do before execve.
    std::vector<std::string> env = inst.environment(opts);
    std::vector<std::string> argv = {inst.exe().string(), "taxii-serve"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string work = (opts.working_dir.empty() ? inst.work_dir() : opts.working_dir).string();
    pid_ = fork();
    if (pid_ == 0) {
      // The pipe becomes the child's standard output and the two original descriptors are closed.
      // Standard error stays that of the test, so the server's messages appear in the test's own
      // output.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // _exit ends the child without running the test program's exit handlers or flushing buffers
      // that were copied by the fork.
      if (chdir(work.c_str()) != 0) _exit(127);
      std::vector<char*> a, e;
      // execve takes arrays of pointers that end in a null pointer. They point into the strings of
      // argv and env, which must stay unchanged until the call.
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      for (auto& s : env) e.push_back(s.data());
      e.push_back(nullptr);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
    // The parent has to give up its write end; otherwise read would never report the end of the
    // output when the child dies early.
    close(out[1]);
    fd_ = out[0];
    // Up to 30 s for start-up (it imports the reference packs first).
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 100 ms at a time, so the deadline is looked at again even when nothing
      // arrives.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = read(fd_, buf, sizeof buf);
      // Zero means the child closed its output, for example because execve failed. Whatever was
      // read so far becomes the line.
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    line_ = text.substr(0, text.find('\n'));
    const auto colon = line_.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(line_.c_str() + colon + 1);
  }
  // Waiting for the child reaps it and makes sure it has ended before the folder of the
  // Installation goes away. This holds because the tests declare the Installation first, so it is
  // destroyed last.
  ~ServeProcess() {
    // Without this check a failed fork would lead to kill(-1, ...), which signals every process
    // the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  const std::string& line() const { return line_; }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string line_;
  int port_ = 0;
};

// 10,000 indicators of every curated type, one article per thousand, with
// enrichment; a few rows that are not served (CVE, low hits).
void seed_indicators(const std::filesystem::path& db_path, int n) {
  db::Connection c = open_seeded(db_path.string());
  // One transaction for all rows, as a separate commit for each insert would make 10,000 rows
  // slow.
  db::Transaction tx(c);
  static const char* const types[] = {"ip", "domain", "url", "md5", "sha1", "sha256", "email"};
  std::int64_t item = 0;
  for (int i = 0; i < n; ++i) {
    // Row 0 always starts an item, so item is set before its first use; 10,000 rows give ten
    // items.
    if (i % 1000 == 0) item = insert_item(c, {.url = "https://a.example/" + std::to_string(i)});
    const std::string type = types[i % 7];
    std::string value;
    if (type == "ip") value = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                              std::to_string(i % 256);
    if (type == "domain") value = "d" + std::to_string(i) + ".example";
    if (type == "url") value = "http://u.example/" + std::to_string(i);
    if (type == "email") value = "m" + std::to_string(i) + "@x.example";
    if (type == "md5" || type == "sha1" || type == "sha256") {
      // Fills up with the hex digit a to the exact length of the type, since values of another
      // length are left out when served. Row 3 becomes 31 times a and then 3.
      const std::size_t len = type == "md5" ? 32 : type == "sha1" ? 40 : 64;
      std::string digits = std::to_string(i);
      value = std::string(len - digits.size(), 'a') + digits;
    }
    c.execute("INSERT INTO iocs(item_id, type, value, first_seen_at, ingested_at) VALUES (?1,?2,?3,?4,?4)", item,
              type, value, std::string("2025-01-01T00:00:00+00:00"));
    c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?1,?2,5)", value, type);
  }
  // Has far more hits than the served rows, so only its type can be the reason it is left out.
  c.execute("INSERT INTO iocs(item_id, type, value) VALUES (?1,'cve','CVE-2024-1')", item);
  c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('CVE-2024-1','cve',50)");
  c.execute("INSERT INTO iocs(item_id, type, value) VALUES (?1,'ip','192.0.2.200')", item);
  c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('192.0.2.200','ip',1)");
  tx.commit();
  // As every start of the program does on its database.
  taxii::prepare_taxii_tables(c);
}

TEST(TaxiiServe, EveryIndicatorOncePageByPage) {
  Installation inst;
  const auto db_path = inst.work_dir() / "served.db";
  seed_indicators(db_path, 10000);
  // Port 0 lets the system pick a free port, which ServeProcess then reads from the listening
  // line.
  ServeProcess serve(inst, {"--bind", "127.0.0.1:0", "--db-path", db_path.string(), "--api-key", "k-123"});
  ASSERT_EQ(serve.line(), "Velka TAXII listening on http://127.0.0.1:" + std::to_string(serve.port()));

  TaxiiReader reader("127.0.0.1", serve.port(), "k-123");
  // 10,000 objects at 500 per page take at least twenty pages, so the links between pages are well
  // used.
  const auto first = reader.read_all("velka-public-iocs", 500);
  std::set<std::string> patterns;
  std::map<std::string, std::string> ids;
  // The list and the set of patterns must both have 10,000 entries: the list size shows that
  // nothing is missing or extra, the set size that nothing came twice.
  for (const auto& o : first) {
    patterns.insert(o["pattern"].get<std::string>());
    ids[o["pattern"]] = o["id"];
  }
  EXPECT_EQ(first.size(), 10000u);
  EXPECT_EQ(patterns.size(), 10000u);
  EXPECT_EQ(patterns.count("[vulnerability:name = 'CVE-2024-1']"), 0u);
  const auto second = reader.read_all("velka-public-iocs", 500);
  ASSERT_EQ(second.size(), first.size());
  // Matched by pattern, so the test asks for the same id on each read but not for the same order.
  for (const auto& o : second) EXPECT_EQ(ids[o["pattern"]], o["id"]);

  EXPECT_EQ(TaxiiReader("127.0.0.1", serve.port()).get("/taxii2/").status, 401);
  EXPECT_EQ(reader.get("/taxii2/api/collections/nope/").status, 404);
  EXPECT_EQ(reader.get("/taxii2/api/collections/nope/objects/").status, 404);
  // Removed together with its -wal and -shm files while the server keeps running, so that nothing
  // of the database is left at that path.
  std::filesystem::remove(db_path);
  std::filesystem::remove(db_path.string() + "-wal");
  std::filesystem::remove(db_path.string() + "-shm");
  const TaxiiAnswer gone = reader.get("/taxii2/api/collections/velka-public-iocs/objects/");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.content_type, "application/taxii+json;version=2.1");
  // Opening a missing SQLite file can create an empty one, so this makes sure that the request did
  // not.
  EXPECT_FALSE(std::filesystem::exists(db_path));
}

TEST(ExportStix, HelpSaysHowManyIndicatorsOneExportHolds) {
  const ProgramRun run = run_program({"export-stix", "--help"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("at most the 70 newest qualifying indicators"), std::string::npos) << run.out;
}

// Loopback may be served without a key, but any other address needs one. A key that is given and
// empty is an error even on loopback, whether it comes from the option or the environment.
TEST(TaxiiServe, StartUpRefusals) {
  Installation inst;
  static const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string error;
  } cases[] = {
      {{"--bind", "127.0.0.1:0"}, {}, "Error: VELKA_TI_DB not set and no --db-path given\n"},
      {{"--bind", "localhost:8080", "--db-path", "x.db"}, {}, "Error: invalid --bind\n"},
      {{"--bind", "8080", "--db-path", "x.db"}, {}, "Error: invalid --bind\n"},
      {{"--bind", "0.0.0.0:0", "--db-path", "x.db"}, {}, "Error: refusing to serve 0.0.0.0:0 without an API key"},
      {{"--bind", "127.0.0.1:0", "--db-path", "x.db", "--api-key", ""}, {}, "Error: empty API key"},
      {{"--bind", "127.0.0.1:0", "--db-path", "x.db"}, {{"VELKA_TAXII_API_KEY", ""}}, "Error: empty API key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"taxii-serve"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions opts;
    opts.set_env = c.env;
    opts.unset_env = {"VELKA_TI_DB"};
    const ProgramRun run = inst.run(args, opts);
    // args[1] is the --bind value in every case and names the failing one.
    EXPECT_EQ(run.exit_status, 1) << c.args[1];
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
    EXPECT_EQ(run.out.find("listening"), std::string::npos) << run.out;
  }
  // The port is taken: the error, and no listening line.
  LocalServer taken;
  // Keeps listening for the rest of the test, so the port is certain to be in use when the program
  // tries to bind it.
  taken.start();
  const ProgramRun run = inst.run({"taxii-serve", "--bind", "127.0.0.1:" + std::to_string(taken.port()),
                                   "--db-path", "x.db"});
  EXPECT_EQ(run.exit_status, 1);
  // 98 is the Linux number for an address in use, so this exact text holds on Linux only.
  EXPECT_EQ(run.err, "Error: Address already in use (os error 98)\n");
  EXPECT_EQ(run.out.find("listening"), std::string::npos);
}

TEST(TaxiiServe, KeyAndDatabaseFromTheEnvironment) {
  Installation inst;
  const auto db_path = inst.work_dir() / "env.db";
  // Three rows are one ip, one domain and one url; read two per page, they need a second page.
  seed_indicators(db_path, 3);
  RunOptions opts;
  opts.set_env = {{"VELKA_TI_DB", db_path.string()}, {"VELKA_TAXII_API_KEY", "env-key"}};
  ServeProcess serve(inst, {"--bind", "127.0.0.1:0"}, opts);
  ASSERT_GT(serve.port(), 0) << serve.line();
  EXPECT_EQ(TaxiiReader("127.0.0.1", serve.port(), "env-key").read_all("velka-public-iocs", 2).size(), 3u);
}

// A TAXII server with one collection whose objects the test sets, served
// `limit` per page, at most `page_size`.
class PeerServer {
 public:
  // Registers the three routes that a client follows from discovery to collections to objects,
  // then starts the server. The routes come first so that no request can arrive before they exist.
  explicit PeerServer(std::size_t page_size = 1000) : page_size_(page_size) {
    srv_.server().Get("/taxii2/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"title":"Peer","default":"/api1/","api_roots":["/api1/"]})",
                      "application/taxii+json;version=2.1");
    });
    srv_.server().Get("/api1/collections/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"collections":[{"id":"c1","title":"Enterprise ATT&CK"}]})",
                      "application/taxii+json;version=2.1");
    });
    srv_.server().Get("/api1/collections/c1/objects/", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's threads while the test may call set(), so both take the same
      // lock around objects_.
      std::lock_guard lock(mutex_);
      // The next token is simply the index of the first object of the page. With 7 objects and 3
      // per page the pages start at 0, 3 and 6, and the last has one object and "more" false.
      const std::size_t start = req.has_param("next") ? std::stoul(req.get_param_value("next")) : 0;
      const std::size_t limit =
          std::min(page_size_, req.has_param("limit") ? std::stoul(req.get_param_value("limit")) : page_size_);
      // Cut to the number of objects, so a start plus limit beyond the end gives a short page.
      const std::size_t end = std::min(start + limit, objects_.size());
      json page = {{"objects", json::array()}, {"more", end < objects_.size()}};
      for (std::size_t i = start; i < end; ++i) page["objects"].push_back(objects_[i]);
      if (end < objects_.size()) page["next"] = std::to_string(end);
      res.set_content(page.dump(), "application/taxii+json;version=2.1");
    });
    srv_.start();
  }
  // Replaces the whole collection. A next token handed out earlier then counts into the new list,
  // so tests change it between pulls and not during one.
  void set(json objects) {
    std::lock_guard lock(mutex_);
    objects_ = std::move(objects);
  }
  std::string url() const { return srv_.url("/taxii2/"); }

 private:
  std::size_t page_size_;
  LocalServer srv_;
  std::mutex mutex_;
  json objects_ = json::array();
};

// taxii-ingest against a server serving three objects per page.
TEST(TaxiiIngest, PullsEveryPage) {
  // Seven objects at three per page need three pages, the last of them not full.
  PeerServer peer(3);
  json objects = json::array();
  for (int i = 0; i < 7; ++i) {
    objects.push_back({{"type", "indicator"}, {"id", "indicator--" + std::to_string(i)}, {"spec_version", "2.1"},
                       {"pattern", "[domain-name:value = 'p" + std::to_string(i) + ".example']"}});
  }
  peer.set(objects);

  Installation inst;
  const auto pulled = inst.work_dir() / "pulled.db";
  const ProgramRun run = inst.run({"taxii-ingest", "--server", peer.url(), "--db-path", pulled.string()});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The whole output is compared, so this also pins the count and the order of the steps.
  EXPECT_EQ(run.out, "[taxii] connected to " + peer.url() +
                         "\n[taxii] using collection: c1\n[taxii] pulled 7 objects\n[taxii] stored into " +
                         pulled.string() + "\n");
  db::Connection c = db::Connection::open(pulled.string());
  // The pulled objects are kept as STIX objects, which is what the raw collection below reads
  // from.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM stix_objects WHERE type = 'indicator'"), 7);

  // The local server serves them again as its raw collection.
  ServeProcess serve(inst, {"--bind", "127.0.0.1:0", "--db-path", pulled.string()});
  EXPECT_EQ(TaxiiReader("127.0.0.1", serve.port()).read_all("osint-taxii-iocs", 3).size(), 7u);
}

// A FIFO where the served database should be: every request is answered
// at once, none waits on the FIFO, and a real file put in its place is
// served.
TEST(TaxiiServe, AFifoAtTheDatabasePathHoldsNoRequest) {
  Installation inst;
  const std::filesystem::path db_path = inst.work_dir() / "served.db";
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // in this test ever does.
  ASSERT_EQ(mkfifo(db_path.c_str(), 0600), 0);
  ServeProcess serve(inst, {"--bind", "127.0.0.1:0", "--db-path", db_path.string()});
  ASSERT_GT(serve.port(), 0) << serve.line();
  TaxiiReader reader("127.0.0.1", serve.port());
  const std::string objects = "/taxii2/api/collections/velka-public-iocs/objects/";
  // A request stuck on the FIFO would keep one server thread busy, so twenty in a row would show
  // if they piled up.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(reader.get(objects).status, 500) << i;
  // Discovery still answers, so the 500 concerns the database and not the server as a whole.
  EXPECT_EQ(reader.get("/taxii2/").status, 200);

  // The FIFO has to go first, or opening the path to fill it would meet the FIFO instead of
  // creating a file. The server is not restarted.
  std::filesystem::remove(db_path);
  seed_indicators(db_path, 5);
  const TaxiiAnswer served = reader.get(objects);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body["objects"].size(), 5u) << served.body.dump();
}

// The name makes both the id and the domain unique, and one time serves as created, modified and
// valid_from. A test can thus give an object any age, whenever it is pulled.
json pulled_indicator(const std::string& name, const std::string& modified) {
  return {{"type", "indicator"},      {"spec_version", "2.1"}, {"id", "indicator--" + name},
          {"created", modified},      {"modified", modified},  {"pattern", "[domain-name:value = '" + name + ".example']"},
          {"pattern_type", "stix"},   {"valid_from", modified}};
}

// A set hides repeats, so a caller that cares about them must compare the number of objects as
// well.
std::set<std::string> ids_of(const std::vector<json>& objects) {
  std::set<std::string> out;
  for (const auto& o : objects) out.insert(o["id"].get<std::string>());
  return out;
}

// A client that polls with the last date added it saw gets exactly what
// joined the collections since: indicators enriched into the curated one
// whatever their import time, objects pulled whatever their own times.
TEST(TaxiiServe, PollingFromTheLastDateAddedMissesAndRepeatsNothing) {
  Installation inst;
  const auto db_path = inst.work_dir() / "poll.db";
  {
    db::Connection c = open_seeded(db_path.string());
    db::Transaction tx(c);
    const std::int64_t item = insert_item(c, {.url = "https://a.example/poll"});
    // 100000 + i * 37 runs from 100000 to 107363, always six digits. Neighbours are 37
    // microseconds apart, so about 27 of them fall in the same millisecond and a time cut to
    // milliseconds cannot tell them apart.
    for (int i = 0; i < 200; ++i) {
      const std::string value = "p" + std::to_string(i) + ".example";
      // Stored long ago, with digits beyond the millisecond.
      c.execute("INSERT INTO iocs(item_id, type, value, ingested_at) VALUES (?1, 'domain', ?2, ?3)", item, value,
                "2024-01-01T00:00:00." + std::to_string(100000 + i * 37) + "+00:00");
      // Only p0 to p99 get enrichment now. The other hundred are stored but not in the curated
      // collection until the test enriches them later.
      if (i < 100) c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES (?1, 'domain', 5)", value);
    }
    tx.commit();
  }
  PeerServer peer;
  json pulled = json::array();
  for (int i = 0; i < 5; ++i) pulled.push_back(pulled_indicator("first" + std::to_string(i), "2024-06-01T00:00:00Z"));
  peer.set(pulled);
  const std::vector<std::string> pull = {"taxii-ingest", "--server", peer.url(), "--db-path", db_path.string()};
  ASSERT_EQ(inst.run(pull).exit_status, 0);

  ServeProcess serve(inst, {"--bind", "127.0.0.1:0", "--db-path", db_path.string()});
  TaxiiReader reader("127.0.0.1", serve.port());
  // Pages much smaller than the collections, so last_added has to be right across page borders:
  // 100 objects by 30 and 5 by 2.
  const auto curated = reader.walk("velka-public-iocs", 30);
  const auto raw = reader.walk("osint-taxii-iocs", 2);
  ASSERT_EQ(curated.objects.size(), 100u);
  ASSERT_EQ(raw.objects.size(), 5u);

  // 100 more enriched into the collection, and 10 objects pulled that are
  // older than anything polled so far.
  {
    db::Connection c = db::Connection::open(db_path.string());
    // Each underscore in LIKE stands for exactly one character, so 'p1__.example' matches p100 to
    // p199 and neither p1 nor p10. Those are the hundred rows that had no enrichment.
    c.execute(
        "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at)"
        " SELECT value, type, 7, CURRENT_TIMESTAMP FROM iocs WHERE value LIKE 'p1__.example'");
  }
  std::set<std::string> new_ids;
  for (int i = 100; i < 200; ++i) {
    // The id follows from type and value, so the test can work out which ids to expect without
    // asking the server.
    new_ids.insert(ioc::indicator_id("domain", "p" + std::to_string(i) + ".example"));
  }
  for (int i = 0; i < 10; ++i) {
    // Dated 2020, before the 2024 objects of the first pull. A poll that went by the objects' own
    // times would miss them.
    pulled.push_back(pulled_indicator("older" + std::to_string(i), "2020-01-01T00:00:00Z"));
    new_ids.insert("indicator--older" + std::to_string(i));
  }
  // The peer now offers the five old objects as well as the ten new ones, and pulling the old ones
  // again must not make them look newly added.
  peer.set(pulled);
  ASSERT_EQ(inst.run(pull).exit_status, 0);

  // Starts from where the first walk ended. The raw collection is now read with another page size,
  // which must make no difference.
  const auto curated_poll = reader.walk("velka-public-iocs", 30, curated.last_added);
  const auto raw_poll = reader.walk("osint-taxii-iocs", 4, raw.last_added);
  std::set<std::string> polled = ids_of(curated_poll.objects);
  polled.merge(ids_of(raw_poll.objects));
  // The merged set hides repeats, so the total is checked too: 100 curated and 10 raw. Together
  // the two checks show that nothing is missed and nothing comes twice.
  EXPECT_EQ(curated_poll.objects.size() + raw_poll.objects.size(), 110u);
  EXPECT_EQ(polled, new_ids);
  // Polling from the new position finds nothing, so the last object itself is not sent again.
  EXPECT_TRUE(reader.walk("velka-public-iocs", 30, curated_poll.last_added).objects.empty());
  EXPECT_TRUE(reader.walk("osint-taxii-iocs", 4, raw_poll.last_added).objects.empty());
}

// Indicator values of every exported type, odd ones among them.
const std::vector<std::pair<std::string, std::string>>& odd_indicators() {
  // Built on the first call and shared afterwards, so begin() and end() taken from two calls
  // belong to the same vector. The values bring quotes, backslashes, non-ASCII letters, an address
  // range, a URL of over 3,000 characters and a digest in capitals.
  static const std::vector<std::pair<std::string, std::string>> v = {
      {"ip", "198.51.100.7"},
      {"ip", "2001:db8::7"},
      {"ip", "203.0.113.0/24"},
      {"domain", "o'brien.example"},
      {"domain", "b\xc3\xbc" "cher.example"},
      {"url", "http://x.example/it's\\path?q=\xc3\xbc&r=\"quoted\""},
      {"url", "https://long.example/" + std::string(3000, 'a') + "?end=\\'"},
      {"email", "o'neil@x.example"},
      {"md5", "D41D8CD98F00B204E9800998ECF8427E"},
      {"sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  return v;
}

// The odd indicators with enough hits, and values the exports leave out: a
// CVE identifier and hash values that are not what their type says, stored
// first, so that they fall on a page among the others.
void seed_odd_indicators(const std::filesystem::path& db_path) {
  db::Connection c = open_seeded(db_path.string());
  const std::int64_t item = insert_item(c, {.url = "https://a.example/odd"});
  std::vector<std::pair<std::string, std::string>> all = {
      {"cve", "CVE-2024-0001"}, {"sha256", "deadbeef"}, {"md5", std::string(31, 'a')}};
  // The three values to be left out go in first, so they get the lowest row ids and small pages
  // have to step over them.
  all.insert(all.end(), odd_indicators().begin(), odd_indicators().end());
  for (const auto& [type, value] : all) {
    c.execute("INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, '2025-02-03T04:05:06Z')",
              item, type, value);
    c.execute("INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score) VALUES (?1, ?2, 12, 60)", value, type);
  }
}

// The checker takes a bundle, while the reader returns bare objects, so they are wrapped under a
// fresh random id.
json as_bundle(const std::vector<json>& objects) {
  return {{"type", "bundle"}, {"id", "bundle--" + ioc::random_uuid_v4()}, {"objects", objects}};
}

// Every object export-stix writes and the TAXII collection serves is valid
// STIX 2.1, and an export read back with ingest-stix gives every value.
TEST(ExportStix, EveryObjectIsValidAndReadsBack) {
  Installation inst;
  // Placed beside the program as ti.db, where the runs below find it without a --db-path.
  seed_odd_indicators(inst.bin_dir() / "ti.db");
  const ProgramRun exported = inst.run({"export-stix", "--out", "out.json"});
  ASSERT_EQ(exported.exit_status, 0) << exported.err;
  // The two are "deadbeef" with 8 digits instead of 64 and the md5 with 31 instead of 32. The CVE
  // is left out too but is not a hash value, so it is not in this count.
  EXPECT_EQ(exported.err,
            "[!] export-stix left out 2 hash values that are not hex digits of their type's length"
            " (their rows stay stored)\n");
  const json bundle = json::parse(read_file(inst.work_dir() / "out.json"));
  EXPECT_EQ(check_stix_bundle(bundle), std::vector<std::string>{});
  EXPECT_EQ(bundle["objects"].size(), odd_indicators().size());

  ServeProcess serve(inst, {"--bind", "127.0.0.1:0", "--db-path", (inst.bin_dir() / "ti.db").string()});
  // Whatever the page size, the values left out cut no walk short.
  for (const int limit : {1, 2, 4, 100}) {
    // With a limit of 1 a left-out value could fill a page by itself, and an empty page might look
    // like the end of the collection.
    const auto served = TaxiiReader("127.0.0.1", serve.port()).read_all("velka-public-iocs", limit);
    EXPECT_EQ(served.size(), odd_indicators().size()) << "limit " << limit;
    EXPECT_EQ(check_stix_bundle(as_bundle(served)), std::vector<std::string>{});
  }

  RunOptions other;
  // Another database for the import, so the values found afterwards can only come from the
  // exported file and not from the seeded rows.
  other.set_env = {{"VELKA_TI_DB", (inst.work_dir() / "other.db").string()}};
  const ProgramRun imported = inst.run({"ingest-stix", "out.json"}, other);
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
  db::Connection c = db::Connection::open((inst.work_dir() / "other.db").string());
  std::set<std::string> back, want;
  for (const auto& r : rows(c, "SELECT type, value FROM iocs")) back.insert(r);
  for (const auto& [type, value] : odd_indicators()) {
    // Digests are written in small letters.
    const bool digest = type == "md5" || type == "sha1" || type == "sha256";
    // Only the md5 changes here, as the other digests are already in small letters. Capitals
    // elsewhere would have to survive.
    want.insert(type + " | " + (digest ? text::ascii_lower(value) : value));
  }
  EXPECT_EQ(back, want);
}

// An indicator's created and modified times stay the same from one export
// to the next, and are the ones the TAXII collection gives it.
TEST(ExportStix, AnIndicatorKeepsItsTimesEverywhere) {
  Installation inst;
  seed_odd_indicators(inst.bin_dir() / "ti.db");
  // Collects, for each id, its created and modified times in the order of reading: the first
  // export, the second export, then the TAXII collection.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> times;
  for (const char* out : {"a.json", "b.json"}) {
    ASSERT_EQ(inst.run({"export-stix", "--out", out}).exit_status, 0);
    const json bundle = json::parse(read_file(inst.work_dir() / out));
    for (const auto& o : bundle["objects"]) {
      times[o["id"]].emplace_back(o["created"], o["modified"]);
    }
  }
  ServeProcess serve(inst, {"--bind", "127.0.0.1:0", "--db-path", (inst.bin_dir() / "ti.db").string()});
  for (const auto& o : TaxiiReader("127.0.0.1", serve.port()).read_all("velka-public-iocs", 100)) {
    times[o["id"]].emplace_back(o["created"], o["modified"]);
  }
  ASSERT_EQ(times.size(), odd_indicators().size());
  for (const auto& [id, seen] : times) {
    // Three entries show that each of the three sources gave the indicator once. It has to hold
    // before the indexes below are used.
    ASSERT_EQ(seen.size(), 3u) << id;
    EXPECT_EQ(seen[0], seen[1]) << id;
    EXPECT_EQ(seen[0], seen[2]) << id;
    EXPECT_EQ(seen[0].first, "2025-02-03T04:05:06.000Z") << id;  // the value's earliest stored time
  }
}

TEST(OfflineImports, ThroughTheProgram) {
  Installation inst;
  write_file(inst.work_dir() / "apt.json", R"({
  "type": "bundle",
  "id": "bundle--5d0092c5-5f74-4287-9642-33f4c354e56d",
  "objects": [
    {"type": "indicator", "spec_version": "2.1", "id": "indicator--8e2e2d2b-17d4-4cbf-938f-98ee46b3cd3f",
     "created": "2024-04-01T12:00:00.000Z", "modified": "2024-04-01T12:00:00.000Z",
     "pattern": "[ipv4-addr:value = '198.51.100.23'] OR [ipv4-addr:value = '203.0.113.0/24']",
     "pattern_type": "stix", "valid_from": "2024-04-01T12:00:00Z"},
    {"type": "indicator", "spec_version": "2.1", "id": "indicator--0b0e1f4d-7a44-4f2b-8f5d-2c3f1f7ad5b1",
     "pattern": "[domain-name:value = 'o\\'reilly-update.example'] AND [url:value = 'http://o.example/a\\\\b.php']",
     "pattern_type": "stix", "valid_from": "2024-04-01T12:00:00Z"},
    {"type": "indicator", "spec_version": "2.1", "id": "indicator--6a1e0d1c-8d0b-4f4e-9d43-3f0a3e0a2c11",
     "pattern": "[file:hashes.'SHA-256' = 'ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789' OR file:hashes.'SHA-1' = '0123456789abcdef0123456789abcdef01234567' OR file:hashes.MD5 = '0123456789abcdef0123456789abcdef']",
     "pattern_type": "stix", "valid_from": "2024-04-01T12:00:00Z"},
    {"type": "malware", "spec_version": "2.1", "id": "malware--1", "name": "PlugX", "is_family": true},
    {"type": "intrusion-set", "spec_version": "2.1", "id": "intrusion-set--1", "name": "APT Example"},
    {"type": "vulnerability", "spec_version": "2.1", "id": "vulnerability--1", "name": "CVE-2023-23397"},
    {"type": "attack-pattern", "spec_version": "2.1", "id": "attack-pattern--1", "name": "PowerShell",
     "external_references": [{"source_name": "mitre-attack", "external_id": "T1059.001"}]},
    {"type": "relationship", "spec_version": "2.1", "id": "relationship--1", "relationship_type": "uses",
     "source_ref": "intrusion-set--1", "target_ref": "malware--1"}
  ]
})");
  // The relative name is found because a run starts in the work folder unless told otherwise.
  ProgramRun run = inst.run({"ingest-stix", "apt.json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Seven values: two addresses, a domain, a URL and three digests. Four tags: PlugX, APT Example,
  // the CVE and T1059.001. The relationship object adds nothing, and the row for the CVE is not in
  // the seven.
  EXPECT_EQ(run.out, "[+] STIX import OK: item_id=1 indicators_seen=3 iocs_inserted=7 tags_linked=4\n");
  // Stays open while the program runs again, and the later queries see the rows those runs commit.
  db::Connection c = open_seeded((inst.bin_dir() / "ti.db").string());
  // The digest keeps its capitals when it comes from a bundle, whereas the list import stores it
  // in small letters.
  EXPECT_EQ(rows(c, "SELECT type, value FROM iocs ORDER BY id"),
            (std::vector<std::string>{"ip | 198.51.100.23", "ip | 203.0.113.0/24", "domain | o'reilly-update.example",
                                      "url | http://o.example/a\\b.php",
                                      "sha256 | ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789",
                                      "sha1 | 0123456789abcdef0123456789abcdef01234567",
                                      "md5 | 0123456789abcdef0123456789abcdef", "cve | CVE-2023-23397"}));
  run = inst.run({"ingest-stix", "apt.json"});
  EXPECT_EQ(run.out, "[+] STIX import OK: item_id=1 indicators_seen=3 iocs_inserted=0 tags_linked=0\n");
  // A campaign report without a bundle id: its key is the path.
  write_file(inst.work_dir() / "campaign.json", R"({
  "type": "bundle",
  "objects": [
    {"type": "campaign", "spec_version": "2.1", "id": "campaign--1", "name": "Operation Winter Mail"},
    {"type": "tool", "spec_version": "2.1", "id": "tool--1", "name": "Cobalt Strike"},
    {"type": "vulnerability", "spec_version": "2.1", "id": "vulnerability--2", "name": "Exchange ProxyShell chain"},
    {"type": "indicator", "spec_version": "2.1", "id": "indicator--a1",
     "pattern": "[email-addr:value = 'hr@winter.example'] OR [url:value = 'https://winter.example/it\\'s/login']",
     "pattern_type": "stix", "valid_from": "2024-05-01T00:00:00Z"},
    {"type": "indicator", "spec_version": "2.1", "id": "indicator--a2",
     "pattern": "[network-traffic:dst_ref.type = 'ipv4-addr' AND network-traffic:dst_port = 443]",
     "pattern_type": "stix", "valid_from": "2024-05-01T00:00:00Z"},
    {"type": "report", "spec_version": "2.1", "id": "report--1", "name": "Winter Mail",
     "object_refs": ["campaign--1", "indicator--a1"]}
  ]
})");
  run = inst.run({"ingest-stix", "campaign.json", "--source", "Partner CERT"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Both values come from the first indicator. The second only mentions 'ipv4-addr' as a type in a
  // network-traffic comparison, so it is seen but gives none. The three tags are the campaign, the
  // tool and the vulnerability, whose name is not a CVE identifier.
  EXPECT_EQ(run.out, "[+] STIX import OK: item_id=2 indicators_seen=2 iocs_inserted=2 tags_linked=3\n");
  // The key is made from the path as it was typed, with the dot replaced, and not from the full
  // path.
  EXPECT_EQ(rows(c, "SELECT item_url, source FROM items WHERE id = 2"),
            (std::vector<std::string>{"stix://bundle/bundle:campaign_json | Partner CERT"}));
  // The URL is stored first although the pattern names the email before it.
  EXPECT_EQ(rows(c, "SELECT type, value FROM iocs WHERE item_id = 2 ORDER BY id"),
            (std::vector<std::string>{"url | https://winter.example/it's/login", "email | hr@winter.example"}));

  write_file(inst.work_dir() / "not-bundle.json", R"({"type":"report"})");
  run = inst.run({"ingest-stix", "not-bundle.json"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "Error: Not a STIX bundle (type != bundle)\n");
  EXPECT_EQ(run.out, "");

  // After the header come seven lines. The ip, the sha256, the domain, the value without a type
  // and the "IP" row are inserted; capitals in the type make that last one a different entry. The
  // repeated ip and the blank value are the two skipped.
  write_file(inst.work_dir() / "partner.csv",
             "type,value\nip,198.51.100.7\nsha256,"
             "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\n"
             "domain,\"Evil.Example\"\n,hxxp-not-a-url\nIP,198.51.100.7 ,note\nip,198.51.100.7\nip,\" \"\n");
  run = inst.run({"bulk-import-iocs", "partner.csv", "--source", "Partner"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "[+] IOC import OK: item_id=3 lines_seen=7 inserted=5 skipped=2\n");
  // The comment line is not counted, so three lines are seen: an address, a quoted domain and
  // plain words.
  write_file(inst.work_dir() / "bare.txt", "# partner list\n1.2.3.4\n'bad.example'\nplain words\n");
  run = inst.run({"bulk-import-iocs", "bare.txt"});
  EXPECT_EQ(run.out, "[+] IOC import OK: item_id=4 lines_seen=3 inserted=3 skipped=0\n");
  run = inst.run({"bulk-import-iocs", "missing.txt"});
  EXPECT_EQ(run.exit_status, 1);
  // Only the beginning is compared, because the cause follows on further lines.
  EXPECT_TRUE(run.err.starts_with("Error: read IOC file: missing.txt\n")) << run.err;
}

TEST(OfflineImports, InputsAreBoundedAndAByteOrderMarkIsSkipped) {
  Installation inst;
  const fs::path work = inst.work_dir();
  write_file(work / "bom.csv", "\xEF\xBB\xBF" "type,value\nip,45.9.9.1\n");
  // The literal is split because 4 is a hex digit and would otherwise be read as part of the \xBF
  // escape.
  write_file(work / "bom.txt", "\xEF\xBB\xBF" "45.9.9.2\n");
  // The second line is one byte over the limit of 1048576. The first is valid, so the final check
  // can show whether it was stored before the failure.
  write_file(work / "long.txt", "45.9.9.3\n" + std::string((1 << 20) + 1, 'a') + "\n");
  // Here too a valid line comes before the bad one, which holds a byte that never occurs in UTF-8.
  write_file(work / "bad.txt", "45.9.9.4\n\xff\n");
  fs::create_directory(work / "folder");
  // Sparse: refused by its size before a byte of it is read.
  { std::ofstream(work / "huge.json").close(); }
  // One byte more than 536870912. Growing the file this way takes almost no disk space on file
  // systems with sparse files.
  fs::resize_file(work / "huge.json", (std::uintmax_t{512} << 20) + 1);

  // How the program sets off the underlying cause from the error itself; the failing cases put it
  // between the two parts.
  const std::string caused = "\n\nCaused by:\n    ";
  // The order matters, since all cases share one installation. The item ids 1 to 4 belong to the
  // successful imports in turn, and the failures between them must use up none. /dev/stdin is
  // accepted as a pipe, while /dev/zero, a device without an end, is refused for what it is.
  static const struct {
    std::vector<std::string> args;
    std::string stdin_text;
    int status;
    std::string out, err;
  } cases[] = {
      // The mark is neither part of the header nor of the first value.
      {{"bulk-import-iocs", "bom.csv"}, "", 0, "[+] IOC import OK: item_id=1 lines_seen=1 inserted=1 skipped=0\n", ""},
      {{"bulk-import-iocs", "bom.txt"}, "", 0, "[+] IOC import OK: item_id=2 lines_seen=1 inserted=1 skipped=0\n", ""},
      {{"bulk-import-iocs", "/dev/stdin"}, "ip,45.9.9.5\n", 0,
       "[+] IOC import OK: item_id=3 lines_seen=1 inserted=1 skipped=0\n", ""},
      {{"bulk-import-iocs", "long.txt"}, "", 1, "",
       "Error: read IOC file: long.txt" + caused + "line 2 is longer than 1048576 bytes\n"},
      {{"bulk-import-iocs", "bad.txt"}, "", 1, "",
       "Error: read IOC file: bad.txt" + caused + "stream did not contain valid UTF-8\n"},
      {{"bulk-import-iocs", "/dev/zero"}, "", 1, "",
       "Error: read IOC file: /dev/zero" + caused + "not a regular file or pipe\n"},
      {{"bulk-import-iocs", "folder"}, "", 1, "",
       "Error: read IOC file: folder" + caused + "Is a directory (os error 21)\n"},
      {{"ingest-stix", "/dev/stdin"}, R"({"type":"bundle","id":"bundle--p"})", 0,
       "[+] STIX import OK: item_id=4 indicators_seen=0 iocs_inserted=0 tags_linked=0\n", ""},
      {{"ingest-stix", "/dev/zero"}, "", 1, "",
       "Error: read STIX file: /dev/zero" + caused + "not a regular file or pipe\n"},
      {{"ingest-stix", "folder"}, "", 1, "",
       "Error: read STIX file: folder" + caused + "Is a directory (os error 21)\n"},
      {{"ingest-stix", "huge.json"}, "", 1, "",
       "Error: read STIX file: huge.json" + caused + "larger than the 512 MiB (536870912 bytes) a STIX bundle may hold\n"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.stdin_text = c.stdin_text;
    ProgramRun r = inst.run(c.args, options);
    // args[1] is the input's name, which tells the cases apart except for /dev/stdin, /dev/zero
    // and folder, used with both commands.
    EXPECT_EQ(r.exit_status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  db::Connection conn = open_seeded((inst.bin_dir() / "ti.db").string());
  EXPECT_EQ(rows(conn, "SELECT type, value FROM iocs ORDER BY id"),
            (std::vector<std::string>{"ip | 45.9.9.1", "ip | 45.9.9.2", "ip | 45.9.9.5"}));
}

}  // namespace
}  // namespace velka::test
