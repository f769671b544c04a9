// The feed commands through the built program against hostile answers and
// faults: control characters in what the feed and the server say, status
// codes without a reason phrase, oversized article pages, a failing tagging
// job, and kill -9 in the middle of a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shared/core/db.h"
#include "tests/support/fake_site.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

using namespace std::chrono;

// The UTF-8 bytes of U+FFFD. The tests expect one of these in printed text for each control
// character or direction override that the feed or a link contained.
const std::string kReplacement = "\xEF\xBF\xBD";

std::string db_path(const Installation& inst) { return (inst.bin_dir() / "ti.db").string(); }

std::string json_feed(const std::string& title, const std::vector<std::string>& urls) {
  std::string items;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    items += std::string(i ? "," : "") + "{\"id\":\"e" + std::to_string(i) + "\",\"url\":\"" + urls[i] +
             "\",\"title\":\"Entry " + std::to_string(i) + "\"}";
  }
  return "{\"version\":\"https://jsonfeed.org/version/1.1\",\"title\":\"" + title + "\",\"items\":[" + items +
         "]}";
}

// Both commands read the same feed of three bad entries and must still exit with 0: a bad entry is
// reported on standard error and the feed itself still counts as ingested.
TEST(FeedCommands, HostileAnswersAreShownSafelyAndOversizedPagesRefused) {
  FakeSite site;
  const std::string unknown = site.url("/p/unknown"), huge = site.url("/p/huge");
  // ESC, a screen-clearing sequence, BEL and a right-to-left override.
  site.route("/hostile.json",
             json_feed("Evil\\u001b[2J Feed\\u0007\\u202e", {unknown, huge, site.url("/p/\\u001b[1Abell")}),
             "application/feed+json");
  // 599 has no standard reason phrase, so the message has to fall back to the placeholder text.
  site.route("/p/unknown", "odd", "text/html", 599);
  // 17 << 20 is 17825792 bytes, one MiB above the 16777216 that the expected message names.
  site.route("/p/huge", std::string(std::size_t{17} << 20, 'a'), "text/html");
  // ESC, BEL and the override become one replacement each. The printable rest of the sequence,
  // "[2J", stays, because without its ESC a terminal shows it as plain text.
  const std::string shown_title = "Evil" + kReplacement + "[2J Feed" + kReplacement + kReplacement;
  const std::string too_large = "failed: response body exceeds 16777216 bytes";

  // Each want_err string has to occur somewhere in standard error, in no set order among
  // themselves. Where one string holds two lines, as in the second case, those lines must follow
  // each other directly.
  static const struct {
    const char* name;
    bool single_feed;
    std::vector<std::string> want_err;
    std::string want_out;
  } cases[] = {
      {"ingest", false,
       {"[!] bad status: " + unknown + " -> 599 <unknown status code>\n",
        "[!] fetch failed: " + huge + " -> GET " + huge + " " + too_large + "\n",
        "[!] fetch failed: " + site.url("/p/" + kReplacement + "[1Abell") + " -> "},
       "[ingest-all] " + shown_title + "\n"},
      {"ingest-single-feed", true,
       {"[!] bad status: " + unknown + " -> HTTP 599 <unknown status code> for " + unknown + "\n[!] empty html, "
        "skipping: " + unknown + "\n",
        "[!] fetch failed: " + huge + " -> GET " + huge + " " + too_large + "\n[!] empty html, skipping: " + huge +
            "\n"},
       "[+] Ingested: " + shown_title + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    const std::string feed = site.url("/hostile.json");
    write_file(inst.root() / "feeds.yaml", "feeds:\n  - " + feed + "\n");
    ProgramRun r = c.single_feed ? inst.run({"ingest-single-feed", feed})
                                 : inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (const std::string& line : c.want_err) EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    EXPECT_NE(r.out.find(c.want_out), std::string::npos) << r.out;
    // These bytes are looked for in the whole of both streams, so a raw one slipping into any
    // other message fails the test too.
    for (char control : {'\x1b', '\x07'}) {
      EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(control), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("\xE2\x80\xAE"), std::string::npos) << r.err;
  }
  // What is stored keeps the title as the feed gave it.
  Installation inst;
  site.route("/p/plain", "<html><body><article><p>A plain article with enough words in one paragraph to be "
                         "kept as the main text of its page by the extraction.</p></article></body></html>");
  site.route("/plain.json", json_feed("Evil\\u001b[2J Feed", {site.url("/p/plain")}), "application/feed+json");
  ProgramRun r = inst.run({"ingest-single-feed", site.url("/plain.json")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The printed title carries the replacement while the row read below still holds the real ESC
  // byte: the cleaning belongs to the output and must not move to where items are stored.
  EXPECT_EQ(r.out, "[+] Ingested: Evil" + kReplacement + "[2J Feed\n");
  db::Connection conn = open_seeded(db_path(inst));
  db::Statement source = conn.prepare("SELECT source FROM items");
  ASSERT_TRUE(source.step());
  EXPECT_EQ(source.column_text(0), "Evil\x1b[2J Feed");
}

// The page names a CVE, so tagging has to insert into item_cves, and the trigger refuses that
// insert. The run still exits with 0 and lists the feed, which leaves the line on standard error
// as the sign of the failure.
TEST(IngestCommand, ATaggingFailureIsReported) {
  FakeSite site;
  site.route("/lab.xml",
             "<rss version=\"2.0\"><channel><title>Lab</title><item><title>Gateway flaw</title><link>" +
                 site.url("/post/cve") + "</link></item></channel></rss>",
             "application/rss+xml");
  site.route("/post/cve", "<html><body><article><p>Attackers exploit CVE-2024-1234 on exposed gateways, the "
                          "vendor said.</p></article></body></html>");
  Installation inst;
  {
    // The trigger has to exist before the program first opens the database, so the table it names
    // must be there already. The enclosing block ends this connection's life before the run
    // starts.
    db::Connection conn = open_seeded(db_path(inst));
    conn.execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON item_cves BEGIN SELECT RAISE(ABORT, 'cves "
                       "refused'); END;");
  }
  write_file(inst.root() / "feeds.yaml", "feeds:\n  - " + site.url("/lab.xml") + "\n");
  ProgramRun r = inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string()});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The id is 1 because this is the first item in a fresh database. The text after it is the
  // message given to RAISE in the trigger.
  EXPECT_NE(r.err.find("[tags] tagging failed item_id=1: cves refused\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("[ingest-all] Lab\n"), std::string::npos) << r.out;
}

// Two runs on one database store the same entries at the same time: an
// entry the other run stored first is stored as its update, never lost
// with a unique-constraint failure.
TEST(IngestCommand, TwoRunsOnOneDatabaseLoseNoEntry) {
  constexpr int kFeeds = 20, kEntries = 20;
  FakeSite site({.generated_entries = kEntries, .servers = 2});
  Installation inst;
  std::string list = "feeds:\n";
  for (int n = 0; n < kFeeds; ++n) list += "  - " + site.generated_feed_url(n) + "\n";
  write_file(inst.root() / "feeds.yaml", list);
  const std::vector<std::string> args = {"ingest", "--feeds", (inst.root() / "feeds.yaml").string(),
                                         "--concurrency", "8"};
  ProgramRun first, second;
  // This thread writes only second and the main thread only first, and both are read after the
  // join, so no lock is needed.
  std::thread other([&] { second = inst.run(args); });
  first = inst.run(args);
  other.join();
  for (const ProgramRun* r : {&first, &second}) {
    EXPECT_EQ(r->exit_status, 0) << r->err;
    // An exit status of 0 is not enough here, since a run can report a failed step and still end
    // with 0.
    EXPECT_EQ(r->err.find("failed"), std::string::npos) << r->err;
  }
  db::Connection conn = open_seeded(db_path(inst));
  // 20 feeds of 20 entries make 400 rows. A lost entry would lower the count and one stored twice
  // would raise it.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), kFeeds * kEntries);
}

// kill -9 at random moments while a run heals the short texts of stored
// items: each item's new text and all of its indicators are there
// together, or neither is.
TEST(IngestCommand, KillDuringUpdatesNeverLeavesATextWithPartOfItsIndicators) {
  constexpr int kEntries = 16, kIndicators = 300, kKills = 10;
  FakeSite site;
  std::string items;
  for (int e = 0; e < kEntries; ++e) {
    const std::string path = "/a/" + std::to_string(e);
    std::string prose = "<p>The intrusion set used these servers:</p><ul>";
    for (int i = 0; i < kIndicators; ++i) {
      // The third and fourth numbers keep the addresses of one item distinct and valid: i = 199
      // gives 45.e.0.200, i = 200 gives 45.e.1.1 and i = 299 gives 45.e.1.100. The second number
      // is the entry, so no two items share an address.
      prose += "<li>The operators reached 45." + std::to_string(e) + "." + std::to_string(i / 200) + "." +
               std::to_string(i % 200 + 1) + " over the tunnel again</li>";
    }
    site.route(path, "<html><body><article>" + prose + "</ul></article></body></html>");
    items += "<item><title>Report " + std::to_string(e) + "</title><link>" + site.url(path) + "</link></item>";
  }
  site.route("/lab.xml", "<rss version=\"2.0\"><channel><title>Lab</title>" + items + "</channel></rss>",
             "application/rss+xml");

  Installation inst;
  write_file(inst.root() / "feeds.yaml", "feeds:\n  - " + site.url("/lab.xml") + "\n");
  const std::vector<std::string> args = {"ingest", "--feeds", (inst.root() / "feeds.yaml").string(),
                                         "--concurrency", "2"};
  // The first run stores every item with its text; afterwards the texts are
  // made short again (as after a failed page), so each run updates them all.
  auto make_texts_short = [&] {
    db::Connection conn = open_seeded(db_path(inst));
    // Both changes are needed: indicators left over from an earlier round beside an empty text
    // would look like a half-stored item in the last check.
    conn.execute_batch("DELETE FROM iocs; UPDATE items SET content = '';");
  };
  const steady_clock::time_point started = steady_clock::now();
  ASSERT_EQ(inst.run(args).exit_status, 0);
  // The length of one undisturbed run is the upper bound for the kill moments, so they spread from
  // the start of a run to about its end.
  const auto full_run = duration_cast<milliseconds>(steady_clock::now() - started);
  {
    db::Connection conn = open_seeded(db_path(inst));
    ASSERT_EQ(count(conn, "SELECT COUNT(*) FROM items"), kEntries);
    // 16 items with 300 indicators each make 4800. The checks after each kill take 300 as the
    // complete set, so the test stops here if an undisturbed run does not reach it.
    ASSERT_EQ(count(conn, "SELECT COUNT(*) FROM iocs"), kEntries * kIndicators);
  }

  // The fixed seed repeats the draws for the same full_run. Where in the work a kill lands still
  // depends on the machine.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> moment(0, std::max<long>(full_run.count(), 1));
  std::vector<std::string> env = inst.environment();
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    make_texts_short();
    std::vector<std::string> argv = {inst.exe().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The child is started by hand because inst.run returns only with the finished run's result,
    // while this test needs the process id during the run.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // execve takes arrays that end in a null pointer. The entries point into argv and env, which
      // therefore must not change until the call.
      std::vector<char*> cargv, cenv;
      for (auto& a : argv) cargv.push_back(a.data());
      for (auto& v : env) cenv.push_back(v.data());
      cargv.push_back(nullptr);
      cenv.push_back(nullptr);
      // _exit ends the child at once, without the exit handlers and buffered output it copied from
      // the test process.
      if (chdir(inst.work_dir().c_str()) != 0) _exit(127);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    std::this_thread::sleep_for(milliseconds(moment(random)));
    kill(child, SIGKILL);
    int status = 0;
    // Until this call reaps the child its id cannot be reused, so the signal above is harmless
    // even if the run had already ended. Once it returns, the process and its file locks are gone
    // and the database can be examined.
    waitpid(child, &status, 0);

    db::Connection conn = db::Connection::open(db_path(inst));
    db::Statement check = conn.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.column_text(0), "ok");
    // The first half of the rule: an item with text must have exactly 300 indicators, so 0 and 299
    // are both violations. An item the run had not reached has neither and passes this query and
    // the next.
    EXPECT_EQ(count(conn,
                    "SELECT COUNT(*) FROM items i WHERE i.content <> '' AND (SELECT COUNT(*) FROM iocs o "
                    "WHERE o.item_id = i.id) <> " + std::to_string(kIndicators)),
              0);
    EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items i WHERE i.content = '' AND EXISTS (SELECT 1 FROM iocs o "
                          "WHERE o.item_id = i.id)"),
              0);
  }
}

}  // namespace
}  // namespace velka::test
