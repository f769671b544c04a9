// `ingest` and `ingest-yesterday-only` through the built program, against
// feeds and pages of a local site: the feed-list clean-up report, what each
// run stores (items, indicators, tags, rules), every message of the run, the
// closing statistics, and a run over many feeds at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/time.h"
#include "tests/support/fake_site.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/store/report.h"

namespace velka::test {
namespace {

// Stands both in the served page and in the expected artifact row, so the rule has to come through
// extraction with its indentation and line breaks unchanged.
const char* const kYara =
    "rule Lab_Dropper\n"
    "{\n"
    "    strings:\n"
    "        $a = \"lab-dropper\" ascii\n"
    "    condition:\n"
    "        $a\n"
    "}";

std::string page(const std::string& article) {
  return "<html><head><title>Post</title></head><body><nav><a href=\"/\">Home</a></nav>" + article +
         "<footer>Copyright</footer></body></html>";
}

// Built at start-up from page and kYara; kYara is constant-initialized and so is ready before
// this. The address is written with [.] and is expected in the database as 185.220.101.45.
const std::string kIocPage = page(
    std::string("<article><h1>Dropper returns</h1>"
                "<p>The operators of Emotet moved to a new XyzzyLoader build that contacts its server at "
                "185.220.101[.]45 and exploits CVE-2024-1234 on exposed gateways, as the vendor confirmed "
                "in its advisory this week.</p>"
                "<p>Defenders can use this rule to find the dropper on disk:</p><pre>") +
    kYara + "</pre></article>");

// Must stay free of indicators, CVE numbers and rules, as the tests list the exact rows of those
// tables.
const std::string kPlainPage =
    page("<article><p>A second article with plenty of words but no indicators and no detection rules "
         "at all, only prose about patching habits.</p></article>");

std::string db_path(const Installation& inst) { return (inst.bin_dir() / "ti.db").string(); }

// Standard error from the first line of the run itself on (start-up
// warnings left out).
std::string run_err(const std::string& err, const std::string& first) {
  // If the marker is missing, the whole output comes back behind a note, so the comparison fails
  // and shows what was printed.
  std::size_t at = err.find(first);
  return at == std::string::npos ? "<no " + first + " in>\n" + err : err.substr(at);
}

// What `stats` prints for the database now.
std::string stats_of(const Installation& inst) {
  // Renders the expected tail of a run's output from the rows it left, so it must be called after
  // the run. The arguments 14 and false have to match what the command uses for its closing
  // statistics.
  db::Connection conn = open_seeded(db_path(inst));
  std::ostringstream out;
  store::show_stats(conn, 14, false, out);
  return out.str();
}

std::string rss(const std::string& title, const std::string& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title + "</title>" + items +
         "</channel></rss>";
}

std::string rss_item(const std::string& title, const std::string& link, const std::string& extra = "") {
  return "<item><title>" + title + "</title>" + (link.empty() ? "" : "<link>" + link + "</link>") + extra +
         "</item>";
}

// Plants a trigger in the database file before the program runs, so that one insert fails inside
// the real store code. RAISE(ABORT) undoes only that statement, and its text becomes the error
// message. url_suffix goes into a LIKE pattern, where % and _ would act as wildcards.
void refuse_inserts_of(const Installation& inst, const std::string& url_suffix) {
  db::Connection conn = open_seeded(db_path(inst));
  conn.execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.item_url LIKE '%" + url_suffix +
                     "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
}

// Covers in one run an exact duplicate, two host/path duplicates, a page that answers 404, an
// entry without a link, a refused insert, a missing feed, an unparsable feed and a text that is no
// URL. None of them may stop the run: it exits with 0 and ends with the statistics.
TEST(IngestCommand, OneFeedAtATimeStoresReportsAndEndsWithStats) {
  FakeSite site;
  site.route("/lab.xml",
             rss("Lab Feed",
                 rss_item("Dropper returns", site.url("/post/ioc"),
                          "<pubDate>Mon, 03 Mar 2025 10:00:00 GMT</pubDate>") +
                     rss_item("Missing page", site.url("/post/missing"),
                              "<description>Dropper at hxxp://drop.evil[.]example/x.exe</description>") +
                     rss_item("No link", "", "<guid isPermaLink=\"false\">urn:uuid:42</guid>") +
                     rss_item("Refused", site.url("/post/refused")) +
                     rss_item("Plain", site.url("/post/plain"))),
             "application/rss+xml");
  site.route("/post/ioc", kIocPage);
  site.route("/post/refused", kPlainPage);
  site.route("/post/plain", kPlainPage);
  site.route("/atom.xml",
             "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom Lab</title><id>urn:lab</id>"
             "<entry><title>Atom one</title><id>urn:a1</id><link href=\"" + site.url("/atom/1") + "\"/>"
             "<updated>2025-02-01T08:00:00Z</updated></entry></feed>",
             "application/atom+xml");
  site.route("/atom/1", kPlainPage);
  site.route("/broken.xml", "<rss><channel>", "application/rss+xml");

  Installation inst;
  refuse_inserts_of(inst, "/post/refused");
  const std::string lab = site.url("/lab.xml"), atom = site.url("/atom.xml");
  const std::string gone = site.url("/gone.xml"), broken = site.url("/broken.xml");
  // Cuts lab after its last colon, which leaves port and path: with port 8080 the rest is
  // "8080/lab.xml". The new text differs from lab in bytes but not in host and path, so only the
  // second pass drops it.
  const std::string upper_scheme = "HTTP://127.0.0.1:" + lab.substr(lab.rfind(':') + 1);
  // Eight entries: one exact and two host/path duplicates leave five, of which lab and atom
  // succeed while gone, broken and "not a url" fail.
  write_file(inst.root() / "feeds.yaml",
             "feeds:\n  - " + lab + "\n  - " + lab + "\n  - " + atom + "\n  - " + gone + "\n  - \"" + atom +
                 "?page=2\"\n  - " + broken + "\n  - not a url\n  - " + upper_scheme + "\n");
  // The key is the host without the port. The publisher replaces the feed title as the item's
  // source, and " hi " is stored as High.
  write_file(inst.root() / "sources.yaml",
             "meta:\n  \"127.0.0.1\": {publisher: Local Lab, country: NZ, confidence: \" hi \"}\n");

  // One worker makes the order of requests and messages fixed, which the exact comparisons below
  // need.
  ProgramRun r = inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string(), "--sources",
                           (inst.root() / "sources.yaml").string(), "--concurrency", "1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;

  // The full text is compared, so an extra warning also fails the test. Messages about single
  // entries come in feed order, and lab is still finished after its three problems.
  EXPECT_EQ(run_err(r.err, "[feeds] loaded"),
            "[feeds] loaded: 5 unique | dropped exact dupes: 1 | dropped host/path dupes: 2\n"
            "[feeds] exact duplicates removed:\n  - " + lab + "\n"
            "[feeds] host/path duplicates removed:\n  - " + atom + "?page=2\n  - " + upper_scheme + "\n"
            "[!] bad status: " + site.url("/post/missing") + " -> 404 Not Found\n"
            "[!] entry without link in " + lab + "\n"
            "[ingest-all] upsert failed: refused by the test\n"
            "[ingest-all] fetch_and_parse failed for " + gone + ": HTTP 404 Not Found for " + gone + "\n"
            "[ingest-all] fetch_and_parse failed for " + broken + ": parse failed\n"
            "[ingest-all] fetch_and_parse failed for not a url: invalid URL not a url: Bad scheme\n");
  // The closing line of a feed carries the feed's own title, not the configured publisher. Failed
  // feeds get no such line.
  EXPECT_EQ(r.out, "[rules] item_id=1 added=1\n[ingest-all] Lab Feed\n[ingest-all] Atom Lab\n" + stats_of(inst));

  // One feed after the other, in list order, each feed's pages in feed order.
  EXPECT_EQ(site.requests(),
            (std::vector<std::string>{"/lab.xml", "/post/ioc", "/post/missing", "/post/refused", "/post/plain",
                                      "/atom.xml", "/atom/1", "/gone.xml", "/broken.xml"}));

  db::Connection conn = open_seeded(db_path(inst));
  // Ids run from 1 to 4 without a gap, so the refused insert used none up. Items 2 and 3 carry no
  // date in the feed and take first_seen_at as published_at, which is why the expected value is
  // read back from the same row.
  EXPECT_EQ(rows(conn, "SELECT id, source, source_url, item_url, title, published_at, country, confidence"
                       " FROM items ORDER BY id"),
            (std::vector<std::string>{
                "1 | Local Lab | " + lab + " | " + site.url("/post/ioc") +
                    " | Dropper returns | 2025-03-03T10:00:00+00:00 | NZ | High",
                "2 | Local Lab | " + lab + " | " + site.url("/post/missing") + " | Missing page | " +
                    rows(conn, "SELECT first_seen_at FROM items WHERE id = 2")[0] + " | NZ | High",
                "3 | Local Lab | " + lab + " | " + site.url("/post/plain") + " | Plain | " +
                    rows(conn, "SELECT first_seen_at FROM items WHERE id = 3")[0] + " | NZ | High",
                "4 | Local Lab | " + atom + " | " + site.url("/atom/1") +
                    " | Atom one | 2025-02-01T08:00:00+00:00 | NZ | High",
            }));
  // The four rows are expected to share one first-seen time, although they are stored one after
  // another.
  EXPECT_EQ(rows(conn, "SELECT COUNT(DISTINCT first_seen_at) FROM items"), std::vector<std::string>{"1"});
  // The page that failed is stored with an empty text; its indicators come
  // from the feed entry instead.
  EXPECT_EQ(rows(conn, "SELECT item_id, type, value FROM iocs ORDER BY item_id, type, value"),
            (std::vector<std::string>{"1 | ip | 185.220.101.45", "2 | url | http://drop.evil.example/x.exe"}));
  EXPECT_EQ(rows(conn, "SELECT item_id, cve FROM item_cves"), std::vector<std::string>{"1 | CVE-2024-1234"});
  EXPECT_EQ(rows(conn, "SELECT item_id, family FROM item_malware ORDER BY family"),
            (std::vector<std::string>{"1 | Emotet", "1 | XyzzyLoader"}));
  EXPECT_EQ(rows(conn, "SELECT item_id, kind, name, content FROM artifacts"),
            (std::vector<std::string>{std::string("1 | yara | Lab_Dropper | ") + kYara}));
}

TEST(IngestCommand, EmptyListMissingSourcesAndZeroConcurrencyStillEndWithStats) {
  Installation inst;
  write_file(inst.root() / "feeds.yaml", "feeds: []\n");
  // A missing sources file and zero concurrency are both tolerated; neither adds a message after
  // the feeds line.
  ProgramRun r = inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string(), "--sources",
                           (inst.root() / "absent.yaml").string(), "--concurrency", "0"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(run_err(r.err, "[feeds]"), "[feeds] loaded: 0 unique | dropped exact dupes: 0 | dropped host/path dupes: 0\n");
  EXPECT_EQ(r.out, stats_of(inst));

  // The feed list itself is required: without it the run ends with 1 before the clean-up report
  // and prints no statistics.
  ProgramRun missing = inst.run({"ingest", "--feeds", (inst.root() / "none.yaml").string()});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.find("[feeds]"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("Error: "), std::string::npos) << missing.err;
}

// 200 feeds of 20 entries, 16 at a time: every item lands exactly once with
// its tags, and no writer gives up on the database lock.
TEST(IngestCommand, RetriesA429OnceKeepsA503PageAndGivesUpOnASlowFeed) {
  LocalServer server;
  // Guards requests and retry_hits, which the server's handler threads share; the test itself also
  // reads requests.
  std::mutex mu;
  std::vector<std::string> requests;
  int retry_hits = 0;
  const std::string article =
      page("<article><p>" + std::string(40, 'x') + " The loader beaconed to 185.220.101[.]77 over HTTPS "
           "every five minutes, and the operators rotated the infrastructure twice during the campaign "
           "according to the telemetry of the responders involved.</p></article>");
  server.server().Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    {
      // The block frees the lock before the branches: /p/retry locks the same mutex again, and one
      // thread may not lock a std::mutex twice. It also keeps the slow branch from blocking other
      // requests while it sleeps.
      std::lock_guard lock(mu);
      requests.push_back(req.path);
    }
    if (req.path == "/feed.xml") {
      res.set_content(rss("Retry Lab", rss_item("Busy", server.url("/p/retry")) +
                                           rss_item("Down", server.url("/p/down")) +
                                           rss_item("Fine", server.url("/p/fine"))),
                      "application/rss+xml");
    } else if (req.path == "/p/retry") {
      std::lock_guard lock(mu);
      // Only the first request gets a 429, so a client that retries once receives the article.
      // Retry-After is given in seconds.
      if (retry_hits++ == 0) {
        res.status = 429;
        res.set_header("Retry-After", "1");
      } else {
        res.set_content(article, "text/html");
      }
    } else if (req.path == "/p/down") {
      res.status = 503;
    } else if (req.path == "/p/fine") {
      res.set_content(kPlainPage, "text/html");
    } else if (req.path == "/slow.xml") {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      res.set_content(rss("Slow", ""), "application/rss+xml");
    } else {
      res.status = 404;
    }
  });
  server.start();

  Installation inst;
  const std::string feed = server.url("/feed.xml"), slow = server.url("/slow.xml");
  write_file(inst.root() / "feeds.yaml", "feeds:\n  - " + slow + "\n  - " + feed + "\n");
  ProgramRun r = inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string(), "--timeout", "1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;

  // The slow feed times out and is reported; the other one is stored whole.
  EXPECT_NE(r.err.find("[ingest-all] fetch_and_parse failed for " + slow + ": GET " + slow + " failed: "),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[!] bad status: " + server.url("/p/down") + " -> 503 Service Unavailable\n"),
            std::string::npos) << r.err;
  EXPECT_NE(r.out.find("[ingest-all] Retry Lab\n"), std::string::npos) << r.out;
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/p/retry"), 2);  // one retry, no more
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/p/down"), 1);   // a 503 is not retried
  }
  db::Connection conn = open_seeded(db_path(inst));
  // A page that answers 503 is still stored, with empty content, while the retried page has its
  // text. Ids follow the order of the feed's entries.
  EXPECT_EQ(rows(conn, "SELECT item_url, length(content) > 0 FROM items ORDER BY id"),
            (std::vector<std::string>{server.url("/p/retry") + " | 1", server.url("/p/down") + " | 0",
                                      server.url("/p/fine") + " | 1"}));
  EXPECT_EQ(rows(conn, "SELECT type, value FROM iocs"), (std::vector<std::string>{"ip | 185.220.101.77"}));
}

TEST(IngestCommand, ManyFeedsAtOnceStoreEveryItemOnce) {
  constexpr int kFeeds = 200, kEntries = 20;
  FakeSite site({.threads = 64, .generated_entries = kEntries, .servers = 4});
  Installation inst;
  std::string list = "feeds:\n";
  for (int n = 0; n < kFeeds; ++n) list += "  - " + site.generated_feed_url(n) + "\n";
  write_file(inst.root() / "feeds.yaml", list);

  ProgramRun r = inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string(), "--concurrency", "16"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(run_err(r.err, "[feeds]"), "[feeds] loaded: 200 unique | dropped exact dupes: 0 | dropped host/path dupes: 0\n");
  // SQLite reports a writer that ran out of waiting as "database is locked", so the word may not
  // appear with 16 feeds handled at a time.
  EXPECT_EQ(r.err.find("locked"), std::string::npos) << r.err;

  // A multiset keeps repeats. The total of 200 and one hit for each title together rule out
  // missing, repeated and unexpected feeds.
  std::multiset<std::string> ends;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[ingest-all] ", 0) == 0) ends.insert(line);
  }
  EXPECT_EQ(ends.size(), std::size_t{kFeeds});
  for (int n = 0; n < kFeeds; ++n) EXPECT_EQ(ends.count("[ingest-all] Gen " + std::to_string(n)), 1u) << n;
  EXPECT_NE(r.out.find(" - Articles ingested: 4000\n"), std::string::npos) << r.out;

  db::Connection conn = open_seeded(db_path(inst));
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), kFeeds * kEntries);
  // Total and distinct counts have to agree: the total alone would miss one article stored twice
  // in place of another.
  EXPECT_EQ(count(conn, "SELECT COUNT(DISTINCT item_url) FROM items"), kFeeds * kEntries);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM item_cves WHERE cve = 'CVE-2024-1234'"), kFeeds * kEntries);
  // Expects an address of its own for each generated page, so a lost or mixed-up indicator lowers
  // the count.
  EXPECT_EQ(count(conn, "SELECT COUNT(DISTINCT value) FROM iocs WHERE type = 'ip'"), kFeeds * kEntries);
  // One request for the feed and one for each of its 20 entries: 200 * 21 = 4200, so a repeated or
  // skipped fetch shows up.
  EXPECT_EQ(site.requests().size(), std::size_t{kFeeds * (kEntries + 1)});
}

// The yesterday window taken from the real clock; its exact bounds are
// pinned by the library tests with a fixed time.
TEST(IngestYesterdayOnlyCommand, KeepsYesterdaysEntriesOfTheStartupFeeds) {
  using namespace std::chrono;
  // Flooring to days gives midnight UTC, the end of the window; its start is 24 hours earlier.
  const timeutil::Instant today = floor<days>(timeutil::now());
  const timeutil::Instant yesterday_noon = today - hours(12);
  FakeSite site;
  // Noon yesterday is inside the window, midnight today lies exactly on its excluded end, and the
  // undated entry has no time to place it, so only the first of the three is kept.
  site.route("/day.xml",
             "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Day Feed</title><id>urn:d</id>"
             "<entry><title>In</title><id>urn:1</id><link href=\"" + site.url("/in") + "\"/>"
             "<published>" + timeutil::to_rfc3339(yesterday_noon) + "</published></entry>"
             "<entry><title>Today</title><id>urn:2</id><link href=\"" + site.url("/today") + "\"/>"
             "<published>" + timeutil::to_rfc3339(today) + "</published></entry>"
             "<entry><title>Undated</title><id>urn:3</id><link href=\"" + site.url("/undated") + "\"/></entry>"
             "</feed>",
             "application/atom+xml");
  // Only /in gets a page; the request list below shows that the entries outside the window are not
  // fetched at all.
  site.route("/in", kIocPage);
  Installation inst;
  // The command takes its list from the start-up configuration, not from a --feeds option. The day
  // feed is listed twice but fetched once.
  write_file(inst.config_dir() / "feeds.yaml",
             "feeds:\n  - " + site.url("/day.xml") + "\n  - " + site.url("/gone.xml") + "\n  - " +
                 site.url("/day.xml") + "\n");

  ProgramRun r = inst.run({"--concurrency", "1", "ingest-yesterday-only"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const char* shown = "%Y-%m-%d %H:%M:%S UTC";
  EXPECT_EQ(r.out, "[ingest] window UTC(yesterday) \xE2\x86\x92 UTC: " +
                       timeutil::format_utc(today - hours(24), shown) + " to " + timeutil::format_utc(today, shown) +
                       "\n[rules] item_id=1 added=1\n[ingest] Day Feed\n" + stats_of(inst));
  EXPECT_EQ(run_err(r.err, "[ingest]"), "[ingest] fetch_and_parse failed for " + site.url("/gone.xml") +
                                            ": HTTP 404 Not Found for " + site.url("/gone.xml") + "\n");
  EXPECT_EQ(site.requests(), (std::vector<std::string>{"/day.xml", "/in", "/gone.xml"}));

  db::Connection conn = open_seeded(db_path(inst));
  EXPECT_EQ(rows(conn, "SELECT item_url FROM items"), std::vector<std::string>{site.url("/in")});
  EXPECT_EQ(rows(conn, "SELECT cve FROM item_cves"), std::vector<std::string>{"CVE-2024-1234"});
}

}  // namespace
}  // namespace velka::test
