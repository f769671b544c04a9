// Feed runs at library level: the task runner's permits, order and failure
// containment; the yesterday window with a fixed "now"; the routing of
// pages by the site table (guarded host, theme host) with waits recorded
// instead of spent; and whole-line output from many threads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/time.h"
#include "shared/core/url.h"
#include "tests/support/fake_site.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti/ingest/feed_entry.h"
#include "velka-ti/ingest/feed_runner.h"
#include "velka-ti/ingest/feed_task.h"
#include "velka-ti/ingest/page_fetch.h"
#include "velka-ti/ingest/selector_text.h"
#include "velka-ti/store/report.h"
#include "velka-ti/store/schema.h"

namespace velka::test {
namespace {

using ingest::SemaphorePermit;
using ingest::LineSink;
using namespace std::chrono;

// The parse result is dereferenced without a check, so callers must pass a valid RFC 3339 literal.
// Offsets other than Z are fine, as the +05:00 window case shows.
timeutil::Instant at(const char* rfc3339) { return *timeutil::parse_rfc3339(rfc3339); }

// Stands in for real waiting: each requested duration is appended to a list and the call returns
// at once, so a test can demand a 7 s or 10 s wait without spending it. The mutex is needed
// because runs with more than one permit may sleep from several threads.
class RecordingSleeper final : public Sleeper {
 public:
  void sleep_for(nanoseconds d) override {
    std::lock_guard lock(mutex_);
    waits_.push_back(d);
  }
  std::vector<nanoseconds> waits() {
    // The list is copied under the lock, so the caller compares a stable snapshot.
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  std::vector<nanoseconds> waits_;
};

// Runs a query and flattens each row into one string, with columns joined by " | ". A
// single-column query therefore gives the bare values, which compare directly with a vector of
// expected strings. Row order is whatever the SQL asks for.
std::vector<std::string> rows(db::Connection& conn, const std::string& sql) {
  db::Statement st = conn.prepare(sql);
  std::vector<std::string> out;
  while (st.step()) {
    std::string line;
    for (int i = 0; i < st.column_count(); ++i) line += (i ? " | " : "") + st.column_text(i);
    out.push_back(line);
  }
  return out;
}

// Builds the expected statistics text from the database the run left behind, so tests need no
// hard-coded tables. Call it after the run: it reads the state at the time of the call.
std::string stats_of(const std::string& path) {
  db::Connection conn = open_seeded(path);
  std::ostringstream out;
  store::show_stats(conn, 14, false, out);
  return out.str();
}

// A one-word topic gives 70 words, enough to pass the 60-word rule that decides between the
// selector text and the main text.
std::string long_prose(const std::string& topic) {
  std::string p;
  for (int i = 0; i < 70; ++i) p += topic + " ";
  return p;
}

// Runs eight feeds under four concurrency settings while the callback counts how many are active
// at once. A setting of 0 must behave like 1, and 50 can never exceed 8 because the list has only
// eight feeds. Two feeds throw, and the other six must still run.
TEST(RunFeedTasks, StartsInListOrderWithinThePermitsAndContainsFailures) {
  static const struct {
    std::size_t concurrency;
    int most_at_once;  // the bound the run must keep
  } cases[] = {{0, 1}, {1, 1}, {3, 3}, {50, 8}};
  const std::vector<std::string> feeds = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (const auto& c : cases) {
    std::mutex mu;
    std::vector<std::string> started;
    std::atomic<int> active{0}, most{0};
    std::ostringstream err_text;
    LineSink err(err_text);
    // The permit arrives by value, so each callback owns it until it returns or throws. The locals
    // captured by reference are read without a lock after this call, which relies on every
    // callback having finished before it returns.
    ingest::run_feed_tasks(feeds, c.concurrency, "[x]", err, [&](const std::string& feed, SemaphorePermit permit) {
      EXPECT_TRUE(permit.held());
      int now_active = ++active;
      // Raises the recorded maximum without a lock. A failed exchange reloads m with the current
      // value, so the loop ends either when this thread stores its count or when another has
      // stored one at least as high.
      for (int m = most.load(); now_active > m && !most.compare_exchange_weak(m, now_active);) {
      }
      {
        std::lock_guard lock(mu);
        started.push_back(feed);
      }
      // Holding the task open for a moment makes neighbours overlap, so a run that hands out too
      // many permits shows up in the maximum.
      std::this_thread::sleep_for(milliseconds(2));
      // Counted down before the throws below, otherwise the failing feeds would stay counted as
      // active and push the maximum up for later ones.
      --active;
      if (feed == "c") throw Error("boom");
      // An int carries no message and is not derived from any exception class, so it exercises the
      // catch-all path that reports "unknown failure".
      if (feed == "f") throw 42;
    });
    EXPECT_LE(most.load(), c.most_at_once) << c.concurrency;
    // With several permits the order of the pushes depends on thread scheduling, so the comparison
    // uses a sorted copy. Only a single permit makes the start order itself predictable, which is
    // checked separately.
    std::vector<std::string> sorted = started;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, feeds) << c.concurrency;  // every feed ran, the failing ones did not stop the rest
    if (c.most_at_once == 1) {
      EXPECT_EQ(started, feeds);
    }
    std::string lines = err_text.str();
    // Feeds c and f may fail in either order when they run side by side, but each failure must be
    // one whole line.
    EXPECT_TRUE(lines == "[x] task failed for c: boom\n[x] task failed for f: unknown failure\n" ||
                lines == "[x] task failed for f: unknown failure\n[x] task failed for c: boom\n")
        << lines;
  }
}

// While set, every connection opened in this process may let its database
// grow to this many pages only: a disk that is full.
std::atomic<long> g_max_pages{0};

// SQLite calls this for each connection as it is opened. The page limit belongs to the connection
// and is not stored in the file, so it has to be set again every time. Returning SQLITE_OK lets
// the open itself succeed; the failure comes later, when a write needs a page beyond the limit.
int limit_database_size(sqlite3* db, const char**, const sqlite3_api_routines*) {
  const std::string pragma = "PRAGMA max_page_count = " + std::to_string(g_max_pages.load());
  sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
  return SQLITE_OK;
}

// Prepares a database with its schema, then lets it grow by only four pages while six feeds are
// ingested two at a time. The storage error must end the whole run, unlike a failed page or feed,
// which costs only itself.
TEST(FeedRun, FullDiskStopsTheRunAtTheFirstFailure) {
  FakeSite site;
  TempDir dir;
  const std::string path = (dir / "ti.db").string();
  {
    db::Connection conn = store::open_database(path);
    store::apply_schema(conn);
    // In WAL mode this moves the logged schema pages into the database file and empties the log,
    // so the run starts from a complete file.
    conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
    db::Statement pages = conn.prepare("PRAGMA page_count");
    ASSERT_TRUE(pages.step());
    // The limit is relative to the size just measured: a schema of 30 pages, for example, would
    // give a limit of 34. The schema stays usable and the space runs out soon after articles are
    // written.
    g_max_pages = pages.column_int64(0) + 4;
  }
  std::vector<std::string> feeds;
  // Each feed costs one request for its document and one for each of its 20 entries, so a run that
  // did not stop would make 6 × 21 = 126 requests.
  for (int n = 0; n < 6; ++n) feeds.push_back(site.generated_feed_url(n));
  // Registered only after the setup connection was opened, so that the connections the run opens
  // itself are the ones limited. The cast matches the generic function pointer type that SQLite
  // takes here.
  ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(&limit_database_size)), SQLITE_OK);
  std::ostringstream out, err;
  RecordingSleeper sleeper;
  std::string failure = error_of([&] {
    ingest::run_feed_ingest(path, feeds, 2, std::make_shared<const http::Client>(), {}, out, err,
                            {&sleeper, &ingest::kSiteHosts});
  });
  // The registration covers the whole process, so leaving it in place would limit the databases of
  // later tests too. error_of turns the run's error into text, which lets control reach this line.
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&limit_database_size));
  EXPECT_EQ(failure, "database or disk is full");
  // Reported once, as the run's failure: no line per entry, no statistics.
  EXPECT_EQ(err.str().find("full"), std::string::npos) << err.str();
  EXPECT_EQ(out.str().find("Total"), std::string::npos) << out.str();
  // The run stopped: far fewer pages were asked for than the feeds list.
  EXPECT_LT(site.requests().size(), 6u * 21u);
}

// The window is a full UTC day whatever the offset of "now": 03:00+05:00 on 1 March is 22:00 UTC
// on 28 February, so yesterday is the 27th. Midnight exactly already counts as the new day, and
// the 2024 case steps back onto a leap day.
TEST(FeedWindow, IsThePreviousUtcDayHalfOpen) {
  static const struct {
    const char* now;
    const char* start;
    const char* end;
  } cases[] = {
      {"2025-03-10T14:00:00Z", "2025-03-09T00:00:00+00:00", "2025-03-10T00:00:00+00:00"},
      {"2025-03-10T00:30:00Z", "2025-03-09T00:00:00+00:00", "2025-03-10T00:00:00+00:00"},
      {"2025-03-10T00:00:00Z", "2025-03-09T00:00:00+00:00", "2025-03-10T00:00:00+00:00"},
      {"2025-03-01T03:00:00+05:00", "2025-02-27T00:00:00+00:00", "2025-02-28T00:00:00+00:00"},
      {"2024-03-01T12:00:00Z", "2024-02-29T00:00:00+00:00", "2024-03-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    ingest::FeedWindow w = ingest::yesterday_window(at(c.now));
    EXPECT_EQ(timeutil::to_rfc3339(w.start), c.start) << c.now;
    EXPECT_EQ(timeutil::to_rfc3339(w.end), c.end) << c.now;
    EXPECT_TRUE(w.contains(w.start));
    // The start belongs to the window and the end does not, so an entry stamped exactly at
    // midnight falls into one daily window and never into two.
    EXPECT_FALSE(w.contains(w.end));
    EXPECT_TRUE(w.contains(w.end - nanoseconds(1)));
  }
}

// The dates argument is raw XML, so an entry can carry a published date, an updated date, both or
// neither. Nothing is escaped; slugs and links must be plain text that is valid in XML.
std::string atom_entry(const std::string& slug, const std::string& link, const std::string& dates) {
  return "<entry><title>" + slug + "</title><id>urn:" + slug + "</id><link href=\"" + link + "\"/>" + dates +
         "</entry>";
}

// The title matters to the tests: the runs print it as the heading of the feed.
std::string atom(const std::string& title, const std::string& entries) {
  return "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>" + title + "</title><id>urn:f</id>" + entries +
         "</feed>";
}

// Runs three feeds: one with entries around the window's edges, one that answers 404 and one with
// only an old entry. The expected requests, rows and error lines are all built from the same
// table, so a new case needs only a new row there.
TEST(FeedWindowRun, KeepsExactlyYesterdaysEntriesAndReportsInItsOwnWords) {
  FakeSite site;
  // Under 60 words of prose: the main text, which keeps the rule, is stored.
  const std::string page = "<html><body><article><p>The analysts describe a new intrusion set and share "
                           "the detection rule they wrote for it below.</p><p>Use this rule:</p><pre>"
                           "rule Win_Rule\n{\n    strings:\n        $a = \"win-rule\" ascii\n    condition:\n        $a\n}</pre>"
                           "</article></body></html>";
  // The published date decides when there is one, even if the updated date lies inside the window;
  // the updated date counts only on its own, and an undated entry is dropped. Offsets are
  // converted first: 04:30+05:00 on the 10th is 23:30 UTC on the 9th, while 02:00+05:00 on the 9th
  // is 21:00 UTC on the 8th.
  static const struct {
    const char* slug;
    const char* dates;
    bool kept;
  } entries[] = {
      {"start", "<published>2025-03-09T00:00:00Z</published>", true},
      {"end", "<published>2025-03-10T00:00:00Z</published>", false},
      {"last-ms", "<published>2025-03-09T23:59:59.999Z</published>", true},
      {"before", "<published>2025-03-08T23:59:59Z</published>", false},
      {"updated-only", "<updated>2025-03-09T12:00:00Z</updated>", true},
      {"published-outside", "<published>2025-03-08T12:00:00Z</published><updated>2025-03-09T12:00:00Z</updated>",
       false},
      {"undated", "", false},
      {"offset-in", "<published>2025-03-10T04:30:00+05:00</published>", true},
      {"offset-out", "<published>2025-03-09T02:00:00+05:00</published>", false},
  };
  std::string xml;
  for (const auto& e : entries) {
    // Dropped entries get a working page as well, so fetching one by mistake shows up as an extra
    // path in the request log.
    site.route(std::string("/p/") + e.slug, page);
    xml += atom_entry(e.slug, site.url(std::string("/p/") + e.slug), e.dates);
  }
  site.route("/day.xml", atom("Day Feed", xml), "application/atom+xml");
  site.route("/quiet.xml", atom("Quiet Feed", atom_entry("old", site.url("/p/old"),
                                                          "<published>2025-01-01T00:00:00Z</published>")),
             "application/atom+xml");

  TempDir dir;
  const std::string path = (dir / "ti.db").string();
  {
    db::Connection conn = store::open_database(path);
    store::apply_schema(conn);
    // Makes every insert into artifacts fail, so storing the rule breaks after the item itself is
    // saved. The run must report that and keep the item.
    conn.execute_batch("CREATE TRIGGER no_rules BEFORE INSERT ON artifacts BEGIN SELECT RAISE(ABORT, 'no rules'); END;");
  }
  std::ostringstream out, err;
  RecordingSleeper sleeper;
  // One permit makes the feeds run strictly in list order, so output, errors and requests can be
  // compared exactly.
  ingest::run_feed_window_ingest(path, {site.url("/day.xml"), site.url("/gone.xml"), site.url("/quiet.xml")}, 1,
                                 std::make_shared<const http::Client>(), {}, at("2025-03-10T14:00:00Z"), out, err,
                                 {&sleeper, &ingest::kSiteHosts});

  std::vector<std::string> kept, requested = {"/day.xml"};
  std::string rule_lines;
  for (const auto& e : entries) {
    if (!e.kept) continue;
    kept.push_back(site.url(std::string("/p/") + e.slug));
    requested.push_back(std::string("/p/") + e.slug);
    // Items in the new database are numbered from 1 in storage order, so the size after the push
    // is the expected id: the four kept entries give item_id 1 to 4.
    rule_lines += "[rules] extract failed item_id=" + std::to_string(kept.size()) + ": no rules\n";
  }
  // The failed feed and the quiet feed are each requested once, and neither leads to a page
  // request.
  requested.insert(requested.end(), {"/gone.xml", "/quiet.xml"});
  // The three escaped bytes are the UTF-8 form of a right arrow. The quiet feed still gets its
  // heading although none of its entries is kept; the feed that failed gets none.
  EXPECT_EQ(out.str(), "[ingest] window UTC(yesterday) \xE2\x86\x92 UTC: 2025-03-09 00:00:00 UTC to "
                       "2025-03-10 00:00:00 UTC\n[ingest] Day Feed\n[ingest] Quiet Feed\n" + stats_of(path));
  EXPECT_EQ(err.str(), rule_lines + "[ingest] fetch_and_parse failed for " + site.url("/gone.xml") +
                           ": HTTP 404 Not Found for " + site.url("/gone.xml") + "\n");
  EXPECT_EQ(site.requests(), requested);
  EXPECT_TRUE(sleeper.waits().empty());

  db::Connection conn = open_seeded(path);
  EXPECT_EQ(rows(conn, "SELECT item_url FROM items ORDER BY id"), kept);
  // A single distinct value shows that the items carry the run's fixed "now", neither the real
  // clock nor their published dates.
  EXPECT_EQ(rows(conn, "SELECT DISTINCT first_seen_at FROM items"),
            std::vector<std::string>{"2025-03-10T14:00:00+00:00"});
}

// An empty list with a concurrency of 0 must still complete normally: the window line, the
// statistics and no errors.
TEST(FeedWindowRun, EmptyListPrintsTheWindowAndTheStats) {
  TempDir dir;
  const std::string path = (dir / "ti.db").string();
  std::ostringstream out, err;
  ingest::run_feed_window_ingest(path, {}, 0, std::make_shared<const http::Client>(), {},
                                 at("2025-03-10T00:30:00Z"), out, err);
  EXPECT_EQ(out.str(), "[ingest] window UTC(yesterday) \xE2\x86\x92 UTC: 2025-03-09 00:00:00 UTC to "
                       "2025-03-10 00:00:00 UTC\n" + stats_of(path));
  EXPECT_EQ(err.str(), "");
}

// The parent folders do not exist, so the database cannot be opened. With no feeds listed, no feed
// task can swallow the error, and it has to reach the caller before anything is printed.
TEST(FeedRun, FinalDatabaseStepFailureIsTheRunsError) {
  TempDir dir;
  std::ostringstream out, err;
  EXPECT_THROW(ingest::run_feed_ingest((dir / "no" / "such" / "ti.db").string(), {}, 4,
                                       std::make_shared<const http::Client>(), {}, out, err),
               Error);
  EXPECT_EQ(out.str(), "");
}

// The site table decides the page path: the guarded host's pages wait
// for its permit (recorded, not spent) and are skipped when they fail; a
// 429 is retried once after the server's wait; on the theme host the
// window run keeps the selector text even when it is short.
TEST(FeedRun, SiteTableRoutesPagesAndTheThemeHostDiffersBetweenTheTwoRuns) {
  FakeSite site;
  // Takes up to five characters after the fixed prefix, the longest a port can be. A shorter port
  // brings the slash along, which the next line cuts off: "8080/" becomes "8080".
  const std::string port = site.url("/").substr(std::string("http://127.0.0.1:").size(), 5);
  const std::string port_only = port.substr(0, port.find('/'));
  auto local = [&](const std::string& path) { return "http://localhost:" + port_only + path; };
  // Too short for the 60-word rule, so the `ingest` run falls back to the
  // main text; the window run keeps the selector text.
  const std::string theme_page = "<html><body><nav><a href=\"/\">Home</a></nav>"
                                 "<div class=\"td-post-content\"><p>Short theme news body.</p></div></body></html>";
  site.route("/theme", theme_page);
  site.route("/guarded-ok", "<html><body><article><p>" + long_prose("guarded") + "</p></article></body></html>");
  site.route("/busy", "", "text/html", 429, {{"Retry-After", "7"}});
  site.route("/feed.xml",
             atom("Routes", atom_entry("theme", local("/theme"), "<published>2025-03-09T08:00:00Z</published>") +
                                atom_entry("busy", local("/busy"), "<published>2025-03-09T08:00:00Z</published>")),
             "application/atom+xml");
  site.route("/guarded.xml",
             atom("Guarded", atom_entry("ok", site.url("/guarded-ok"), "<published>2025-03-09T08:00:00Z</published>") +
                                 atom_entry("missing", site.url("/guarded-missing"),
                                            "<published>2025-03-09T08:00:00Z</published>")),
             "application/atom+xml");

  ingest::SiteHosts theme_sites{};
  theme_sites.theme_news_host = "localhost";
  ingest::SiteHosts guarded_sites{};
  guarded_sites.guarded_news_host = "0.1";  // the last two labels of 127.0.0.1

  const std::string by_selectors = ingest::extract_by_selectors(std::string_view("localhost"), theme_page, theme_sites);
  const std::string sixty_word_choice = ingest::select_article_text(local("/theme"), theme_page, theme_sites);
  // If both choices gave the same text, the content check below could not tell the two runs apart.
  ASSERT_NE(by_selectors, sixty_word_choice);

  static const struct {
    bool window;
  } runs[] = {{false}, {true}};
  // Each run gets its own database and sleeper, so rows and waits from the first cannot satisfy
  // the checks on the second.
  for (const auto& run : runs) {
    TempDir dir;
    const std::string path = (dir / "ti.db").string();
    RecordingSleeper sleeper;
    std::ostringstream out, err;
    auto client = std::make_shared<const http::Client>();
    if (run.window) {
      // The fixed time makes 9 March the window, which holds both entries.
      ingest::run_feed_window_ingest(path, {site.url("/feed.xml")}, 2, client, {}, at("2025-03-10T01:00:00Z"), out,
                                     err, {&sleeper, &theme_sites});
    } else {
      ingest::run_feed_ingest(path, {site.url("/feed.xml")}, 2, client, {}, out, err, {&sleeper, &theme_sites});
    }
    db::Connection conn = open_seeded(path);
    EXPECT_EQ(rows(conn, "SELECT content FROM items WHERE item_url = '" + local("/theme") + "'"),
              std::vector<std::string>{run.window ? by_selectors : sixty_word_choice});
    EXPECT_EQ(err.str(), "[!] bad status after retry: " + local("/busy") + " -> HTTP 429 Too Many Requests for " +
                             local("/busy") + "\n");
    // Only the server's 7 s wait is recorded: the page is tried a second time, and the second 429
    // is final.
    EXPECT_EQ(sleeper.waits(), std::vector<nanoseconds>{seconds(7)});
    EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 2);  // the busy page is stored all the same
  }

  TempDir dir;
  const std::string path = (dir / "ti.db").string();
  RecordingSleeper sleeper;
  std::ostringstream out, err;
  ingest::run_feed_ingest(path, {site.url("/guarded.xml")}, 2, std::make_shared<const http::Client>(), {}, out, err,
                          {&sleeper, &guarded_sites});
  EXPECT_EQ(err.str(), "[!] Fetch error (BC guard): " + site.url("/guarded-missing") + " -> HTTP 404 Not Found for " +
                           site.url("/guarded-missing") + "\n");
  EXPECT_EQ(out.str(), "[ingest-all] Guarded\n" + stats_of(path));
  // Both guarded pages pause for 10 s before their request, the missing one included. A 404 is not
  // retried, so no further wait follows.
  EXPECT_EQ(sleeper.waits(), (std::vector<nanoseconds>{seconds(10), seconds(10)}));
  db::Connection conn = open_seeded(path);
  // The failed guarded page leaves no row, unlike the busy page above.
  EXPECT_EQ(rows(conn, "SELECT item_url FROM items"), std::vector<std::string>{site.url("/guarded-ok")});
}

// Steps whose text extraction runs out of memory on one link.
class StarvedSteps final : public ingest::EntrySteps {
 public:
  std::vector<std::int64_t> stored_ids;
  // Every link gets a page, so each entry reaches the text step, where the failure is staged.
  std::optional<std::string> page(const std::string&) override { return "<p>page</p>"; }
  std::optional<std::string> text(const std::string& link, const std::string&) override {
    if (link.find("/huge") != std::string::npos) throw std::bad_alloc();
    return "article text";
  }
  void stored(std::int64_t id, const std::string&) override { stored_ids.push_back(id); }
  void missing(const std::string&) override {}
  void lookup_failed(const std::string&, const Error&) override {}
};

// Sends two entries through the same run, the failing one first, so the second shows that the run
// still works after the exception.
TEST(IngestEntry, RunningOutOfMemoryFailsOnlyThatEntry) {
  TempDir dir;
  db::Connection conn = open_seeded((dir / "ti.db").string());
  StarvedSteps steps;
  std::ostringstream err;
  const std::string feed = "https://feed.example/rss";
  const std::string source = "Feed";
  const ingest::SourceMetaMap no_sources;
  ingest::EntryRun run{conn, feed, source, no_sources, at("2025-03-10T08:00:00Z"), "[x] upsert failed: ", err,
                       steps};
  for (const char* link : {"https://a.example/huge", "https://a.example/fine"}) {
    ingest::FeedEntry entry;
    entry.links.push_back({link, std::nullopt});
    ingest::ingest_entry(run, entry);
  }
  EXPECT_EQ(err.str(), "[!] out of memory, skipping: https://a.example/huge\n");
  // The surviving entry gets id 1, which shows that the failed one had not taken a row before it.
  EXPECT_EQ(steps.stored_ids, std::vector<std::int64_t>{1});
  EXPECT_EQ(rows(conn, "SELECT item_url FROM items"), std::vector<std::string>{"https://a.example/fine"});
}

// Uses one tagging object with a single worker throughout, so the same worker has to recover after
// its first attempt to open the database fails.
TEST(ItemTagging, AWorkerKeepsItsConnectionAndRetriesAFailedOpen) {
  TempDir dir;
  const std::string path = (dir / "later" / "ti.db").string();
  ingest::ItemTagging tagging(path, 1);
  // The failure happens on the worker; get() rethrows it here.
  EXPECT_THROW(tagging.submit(1).get(), Error);  // no folder yet
  std::filesystem::create_directories(dir / "later");
  db::Connection conn = open_seeded(path);
  std::vector<std::future<void>> jobs;
  for (const char* cve : {"CVE-2024-1001", "CVE-2024-1002", "CVE-2024-1003"}) {
    // The row is inserted before its id is submitted, because the worker looks the item up through
    // its own connection. The title holds the CVE that tagging should find.
    const std::int64_t id = insert_item(conn, {.url = std::string("https://a.example/") + cve, .title = cve});
    jobs.push_back(tagging.submit(id));
  }
  // Waits for each job and rethrows its error, so the query below sees finished work.
  for (std::future<void>& job : jobs) job.get();
  EXPECT_EQ(rows(conn, "SELECT cve FROM item_cves ORDER BY cve"),
            (std::vector<std::string>{"CVE-2024-1001", "CVE-2024-1002", "CVE-2024-1003"}));
}

// Eight threads write through one shared sink, each with a LineStream of its own. Lines are put
// together from many small pieces, so any mixing between threads would break the pattern checked
// below.
TEST(LineStream, LinesFromManyThreadsArriveWhole) {
  std::ostringstream target;
  LineSink sink(target);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&sink, t] {
      ingest::LineStream out(sink);
      for (int i = 0; i < 200; ++i) out << "[t" << t << "] " << "piece " << i << " of " << "a line" << '\n';
      // No newline follows, so this text is still pending when the stream is destroyed at the end
      // of the lambda.
      out << "[t" << t << "] unterminated";
    });
  }
  // The target is an ordinary string stream, so it is read only once all writers have ended.
  for (auto& th : threads) th.join();
  std::istringstream lines(target.str());
  int whole = 0, rests = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("unterminated") != std::string::npos) {
      ++rests;
      continue;
    }
    int t = -1, i = -1;
    char tail[16] = {};
    // All three fields must match. The width of 15 leaves room for the terminating null in the
    // 16-byte buffer.
    ASSERT_EQ(std::sscanf(line.c_str(), "[t%d] piece %d of a %15s", &t, &i, tail), 3) << line;
    EXPECT_STREQ(tail, "line") << line;
    ++whole;
  }
  EXPECT_EQ(whole, 8 * 200);
  EXPECT_EQ(rests, 8);  // an unterminated rest goes out as a line of its own
}

}  // namespace
}  // namespace velka::test
