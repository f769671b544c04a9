// `ingest-single-feed` through the built program: RSS, Atom and JSON feeds
// served by a local server, the rows each run stores, and every message of
// the run, per-entry skips and fatal endings included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/core/time.h"
#include "tests/store/seeded_db.h"
#include "tests/support/fake_site.h"
#include "tests/support/support.h"
#include "velka-ti/summarizer/main_text.h"

namespace velka::test {
namespace {

const char* const kYara =
    "rule Evil_Loader\n"
    "{\n"
    "    strings:\n"
    "        $a = \"evil-loader\" ascii\n"
    "    condition:\n"
    "        $a\n"
    "}";

const char* const kSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

std::string page(const std::string& article) {
  return "<html><head><title>Post</title></head><body>"
         "<nav><ul><li><a href=\"/\">Home</a></li><li><a href=\"/about\">About</a></li></ul></nav>" +
         article + "<footer>Copyright</footer></body></html>";
}

// Yields three indicators and one rule. The bracketed address, the hxxps URL and the hash are to
// be stored; the two private addresses and the googletagmanager.com URL are there to be dropped.
// The tests below count on exactly 3 iocs rows and 1 artifact for each stored copy of this page.
const std::string kIocPage = page(
    std::string("<article><h1>Evil loader returns</h1>"
                "<p>The loader contacts its command server at 185.220.101[.]45 and downloads "
                "hxxps://evil[.]example/payload.bin from a staging host.</p>"
                "<p>Internal hosts 192.168.1.10 and 10.0.0.5 appeared in the logs; the sample hash is ") +
    kSha256 +
    " and the page loads https://www.googletagmanager.com/gtm.js?id=GTM-1 like any other.</p>"
    "<p>Defenders can use this rule to find the loader on disk and in memory:</p><pre>" +
    kYara + "</pre></article>");

const std::string kPlainPage =
    page("<article><p>A second article with plenty of words but no indicators and no detection rules "
         "at all, only prose.</p></article>");

// Not empty, so it gets past the "empty html" check and is skipped later, when no text can be
// extracted from it.
const std::string kNavOnlyPage =
    "<html><body><nav><ul><li><a href=\"/\">Home</a></li><li><a href=\"/a\">About</a></li>"
    "<li><a href=\"/b\">Blog</a></li></ul></nav></body></html>";

// Standard error without the start-up's lines: the run's own "[!] " lines
// and the final error report. A sanitizer report anywhere fails the test.
std::string run_err(const ProgramRun& r) {
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
  std::string out;
  std::size_t pos = 0;
  while (pos < r.err.size()) {
    std::size_t end = r.err.find('\n', pos);
    // The newline stays with its line; a last line without one runs to the end of the text, so pos
    // still reaches the size and the loop ends.
    end = end == std::string::npos ? r.err.size() : end + 1;
    std::string_view line(r.err.data() + pos, end - pos);
    // The final report may span several lines, so everything from "Error: " on is kept and the
    // scan stops, whatever the later lines start with.
    if (line.substr(0, 7) == "Error: ") return out + r.err.substr(pos);
    if (line.substr(0, 4) == "[!] ") out += line;
    pos = end;
  }
  return out;
}

std::string db_path(const Installation& inst) { return (inst.bin_dir() / "ti.db").string(); }

// The RSS fixture: one stored article with indicators and a rule, one plain
// article, and one entry for every way an entry is skipped. Served as
// ISO-8859-1 so the title exercises the charset path.
void serve_rss(FakeSite& site) {
  // \xE9 is a single Latin-1 byte that has to come out as the UTF-8 pair C3 A9. The literal is
  // split after the first one because a hex escape takes in every hex digit that follows, and the
  // c of "curit" is one.
  const std::string rss =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<rss version=\"2.0\"><channel><title>S\xE9" "curit\xE9 Blog</title>"
      "<item><title>Evil loader returns</title><link>" + site.url("/post/ioc") + "</link>"
      "<author>ana@blog.example (Ana)</author><pubDate>Mon, 03 Mar 2025 10:00:00 GMT</pubDate></item>"
      "<item><title>Server error</title><link>" + site.url("/post/500") + "</link></item>"
      "<item><title>Navigation only</title><link>" + site.url("/post/nav") + "</link></item>"
      "<item><title>Joined</title><link>" + site.url("/post/a") + "|" + site.url("/post/b") + "</link></item>"
      "<item><title>Local file</title><link>file:///etc/passwd</link></item>"
      "<item><title>No link</title><guid isPermaLink=\"false\">urn:uuid:42</guid></item>"
      "<item><title>Empty page</title><link>" + site.url("/post/empty") + "</link></item>"
      "<item><title>Plain</title><link>" + site.url("/post/plain") + "</link>"
      "<pubDate>Tue, 04 Mar 2025 11:30:00 +0100</pubDate></item>"
      "</channel></rss>";
  site.route("/rss.xml", rss, "application/rss+xml; charset=iso-8859-1");
  site.route("/post/ioc", kIocPage);
  // Has a body, so it is the status alone that makes the page count as empty.
  site.route("/post/500", "<html><body><p>oops</p></body></html>", "text/html", 500);
  site.route("/post/nav", kNavOnlyPage);
  site.route("/post/empty", "");
  site.route("/post/plain", kPlainPage);
}

TEST(SingleFeed, RssRunStoresArticlesIndicatorsRulesAndReportsEverySkip) {
  FakeSite site;
  serve_rss(site);
  Installation inst;
  const std::string feed = site.url("/rss.xml");
  const auto before = timeutil::now();
  ProgramRun r = inst.run({"ingest-single-feed", feed});
  const auto after = timeutil::now();
  // Six of the eight entries are skipped, yet the run counts as a success.
  ASSERT_EQ(r.exit_status, 0) << r.err;

  const std::string joined = site.url("/post/a") + "|" + site.url("/post/b");
  EXPECT_EQ(r.out, "[ingest:url] extracted 1 detection artifacts for item_id=1\n"
                   "[+] Ingested: S\xC3\xA9" "curit\xC3\xA9 Blog\n");
  // Compared as one string, so the order matters: messages come in feed order. A failed fetch
  // gives two lines, its cause and then "empty html", while the page that is really empty gives
  // just the second.
  EXPECT_EQ(run_err(r),
            "[!] bad status: " + site.url("/post/500") + " -> HTTP 500 Internal Server Error for " +
                site.url("/post/500") + "\n"
                "[!] empty html, skipping: " + site.url("/post/500") + "\n"
                "[!] no extractable content, skipping: " + site.url("/post/nav") + "\n"
                "[!] bad url candidate (has '|'): " + joined + "  feed=" + feed + "\n"
                "[!] fetch failed: file:///etc/passwd -> refused URL file:///etc/passwd: only http and https "
                "are allowed\n"
                "[!] empty html, skipping: file:///etc/passwd\n"
                "[!] entry without link in " + feed + "\n"
                "[!] empty html, skipping: " + site.url("/post/empty") + "\n");
  // The joined link is never requested, in either half.
  EXPECT_EQ(site.hits("/post/a") + site.hits("/post/b") + site.hits("/post/a|"), 0);

  // Opened after the run has ended and kept open, so the counts further down also see what the
  // second run left.
  db::Connection conn = open_seeded(db_path(inst));
  // Skipped entries use up no id: the plain article, last of eight, is item 2. Its date, 11:30 at
  // +0100, is stored as 10:30 UTC, and its missing author as NULL.
  EXPECT_EQ(rows(conn, "SELECT id, source, source_url, item_url, title, author, published_at, is_junk, country,"
                       " confidence FROM items ORDER BY id"),
            (std::vector<std::string>{
                "1 | S\xC3\xA9" "curit\xC3\xA9 Blog | " + feed + " | " + site.url("/post/ioc") +
                    " | Evil loader returns | ana@blog.example (Ana) | 2025-03-03T10:00:00+00:00 | 0 |  | Medium",
                "2 | S\xC3\xA9" "curit\xC3\xA9 Blog | " + feed + " | " + site.url("/post/plain") +
                    " | Plain | NULL | 2025-03-04T10:30:00+00:00 | 0 |  | Medium",
            }));
  // Content is the page's main text as extracted, untrimmed; the rule inside
  // <pre> survives whole.
  EXPECT_EQ(rows(conn, "SELECT content FROM items WHERE id = 1"),
            std::vector<std::string>{summarizer::extract_main_text(kIocPage)});
  // Guards the comparison above: if extraction lost the rule, both sides would lose it alike and
  // still be equal.
  EXPECT_NE(summarizer::extract_main_text(kIocPage).find(kYara), std::string::npos);
  // Every item has the run's start time as first-seen time.
  std::vector<std::string> seen = rows(conn, "SELECT DISTINCT first_seen_at FROM items");
  ASSERT_EQ(seen.size(), 1u);
  auto seen_at = timeutil::parse_rfc3339(seen[0]);
  ASSERT_TRUE(seen_at) << seen[0];
  // Times are stored in UTC with a numeric offset, not as Z; the parse above has already ruled out
  // a text too short for this cut.
  EXPECT_EQ(seen[0].substr(seen[0].size() - 6), "+00:00");
  // The stored text may be cut to whole milliseconds, so a start just after "before" can read back
  // slightly earlier than it.
  EXPECT_GE(*seen_at, before - std::chrono::milliseconds(1));
  EXPECT_LE(*seen_at, after);

  // Refanged, with private addresses and the tag-manager URL dropped.
  EXPECT_EQ(rows(conn, "SELECT item_id, type, value, first_seen_at = '" + seen[0] + "' FROM iocs ORDER BY type, value"),
            (std::vector<std::string>{
                "1 | ip | 185.220.101.45 | 1",
                "1 | sha256 | " + std::string(kSha256) + " | 1",
                "1 | url | https://evil.example/payload.bin | 1",
            }));
  EXPECT_EQ(rows(conn, "SELECT item_id, kind, name, content FROM artifacts"),
            (std::vector<std::string>{std::string("1 | yara | Evil_Loader | ") + kYara}));

  // A second run adds nothing and reports no rule again.
  ProgramRun again = inst.run({"ingest-single-feed", feed});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(again.out, "[+] Ingested: S\xC3\xA9" "curit\xC3\xA9 Blog\n");
  // The skipped entries left no rows behind, so they are tried and reported afresh, word for word.
  EXPECT_EQ(run_err(again), run_err(r));
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 2);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM iocs"), 3);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM artifacts"), 1);
  EXPECT_EQ(rows(conn, "SELECT DISTINCT first_seen_at FROM items"), seen);
}

// Both feeds go into one installation, so ids run on: the Atom entries get 1 and 2, the JSON items
// 3 and 4.
TEST(SingleFeed, AtomAndUntitledJsonFeeds) {
  FakeSite site;
  // Both entries exercise fallbacks. The first has an enclosure before its alternate link, two
  // authors of which the first is stored, and no published date, so updated is used. The second
  // has an empty alternate link, so its id serves as the address; it has both dates and published
  // wins: midnight at +02:00 on 2 February becomes 22:00 UTC on the 1st.
  site.route("/atom.xml",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom Lab</title><id>urn:lab</id>"
             "<entry><title>Updated only</title><id>urn:e1</id>"
             "<link rel=\"enclosure\" href=\"" + site.url("/files/e1.pdf") + "\"/>"
             "<link rel=\"alternate\" href=\"" + site.url("/atom/1") + "\"/>"
             "<author><name>Bo</name></author><author><name>Cy</name></author>"
             "<updated>2025-02-01T08:15:30.5Z</updated></entry>"
             "<entry><title>From id</title><id>" + site.url("/atom/2") + "</id>"
             "<link rel=\"alternate\" href=\"\"/>"
             "<published>2025-02-02T00:00:00+02:00</published><updated>2025-02-03T00:00:00Z</updated></entry>"
             "</feed>",
             "application/atom+xml");
  site.route("/atom/1", kIocPage);
  site.route("/atom/2", kPlainPage);
  // There is no top-level title, and the second item has no date; its publication time then
  // becomes its first-seen time.
  site.route("/feed.json",
             "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": ["
             "{\"id\": \"j1\", \"url\": \"" + site.url("/json/1") + "\", \"title\": \"Json one\","
             " \"date_published\": \"2025-01-05T06:07:08Z\", \"authors\": [{\"name\": \"Dee\"}]},"
             "{\"id\": \"j2\", \"url\": \"" + site.url("/json/2") + "\", \"title\": \"Json undated\"}]}",
             "application/feed+json");
  site.route("/json/1", kPlainPage);
  site.route("/json/2", kIocPage);
  Installation inst;

  const std::string atom = site.url("/atom.xml");
  ProgramRun a = inst.run({"ingest-single-feed", atom});
  ASSERT_EQ(a.exit_status, 0) << a.err;
  EXPECT_EQ(a.out, "[ingest:url] extracted 1 detection artifacts for item_id=1\n[+] Ingested: Atom Lab\n");
  EXPECT_EQ(run_err(a), "");
  EXPECT_EQ(site.hits("/files/e1.pdf"), 0);

  // Without a feed title the source is the URL exactly as given.
  const std::string json = site.url("/feed.json");
  ProgramRun j = inst.run({"ingest-single-feed", json});
  ASSERT_EQ(j.exit_status, 0) << j.err;
  EXPECT_EQ(j.out, "[ingest:url] extracted 1 detection artifacts for item_id=4\n[+] Ingested: " + json + "\n");
  EXPECT_EQ(run_err(j), "");

  db::Connection conn = open_seeded(db_path(inst));
  // The undated item's time differs from run to run, so the query shows a dash where both times
  // are equal; the 1 in the column before it proves the equality.
  EXPECT_EQ(rows(conn, "SELECT id, source, item_url, title, author, published_at = first_seen_at,"
                       " CASE WHEN published_at = first_seen_at THEN '-' ELSE published_at END FROM items ORDER BY id"),
            (std::vector<std::string>{
                "1 | Atom Lab | " + site.url("/atom/1") + " | Updated only | Bo | 0 | 2025-02-01T08:15:30.500+00:00",
                "2 | Atom Lab | " + site.url("/atom/2") + " | From id | NULL | 0 | 2025-02-01T22:00:00+00:00",
                "3 | " + json + " | " + site.url("/json/1") + " | Json one | Dee | 0 | 2025-01-05T06:07:08+00:00",
                "4 | " + json + " | " + site.url("/json/2") + " | Json undated | NULL | 1 | -",
            }));
  // 3 for each of the two items that carry the same page: an indicator already known from one item
  // is stored again for another.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM iocs WHERE item_id IN (1, 4)"), 6);
  EXPECT_EQ(rows(conn, "SELECT item_id, kind FROM artifacts ORDER BY item_id"),
            (std::vector<std::string>{"1 | yara", "4 | yara"}));
}

TEST(SingleFeed, FailingFeedEndsWithStatusOneAndStoresNothing) {
  FakeSite site;
  // The elements are never closed, so this isn't well-formed XML; the page on the next line is
  // HTML where a feed is expected.
  site.route("/bad.xml", "<rss><channel>", "application/rss+xml");
  site.route("/page.html", kPlainPage);
  static const struct {
    const char* path;
    const char* error_start;  // the start of the reported error
  } cases[] = {
      {"/missing.xml", "Error: HTTP 404 Not Found for "},
      {"/bad.xml", "Error: "},
      {"/page.html", "Error: "},
  };
  // Shared by all cases, so the final count of zero covers every one of them.
  Installation inst;
  for (const auto& c : cases) {
    ProgramRun r = inst.run({"ingest-single-feed", site.url(c.path)});
    EXPECT_EQ(r.exit_status, 1) << c.path << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.path;
    // Only the start is fixed, so the parser's wording may change. substr on a shorter text
    // returns what there is, so a missing report fails the comparison instead of throwing.
    EXPECT_EQ(run_err(r).substr(0, std::string(c.error_start).size()), c.error_start) << c.path << "\n" << r.err;
  }
  // The full text for one case also shows that no "[!] " line precedes the error.
  EXPECT_EQ(run_err(inst.run({"ingest-single-feed", site.url("/missing.xml")})),
            "Error: HTTP 404 Not Found for " + site.url("/missing.xml") + "\n");
  db::Connection conn = open_seeded(db_path(inst));
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(site.hits("/page.html"), 1);  // fetched as the feed, never as an article
}

TEST(SingleFeed, StoreFailureEndsTheRunAtTheLookupAndKeepsEarlierItems) {
  FakeSite site;
  site.route("/rss.xml",
             "<rss version=\"2.0\"><channel><title>Blog</title>"
             "<item><link>" + site.url("/post/1") + "</link></item>"
             "<item><link>" + site.url("/post/refused") + "</link></item>"
             "<item><link>" + site.url("/post/3") + "</link></item>"
             "</channel></rss>",
             "application/rss+xml");
  site.route("/post/1", kPlainPage);
  site.route("/post/refused", kPlainPage);
  site.route("/post/3", kPlainPage);
  Installation inst;
  {
    // The trigger has to be in place before the program starts; the inner scope ends this
    // connection's life before the run.
    db::Connection conn = open_seeded(db_path(inst));
    // ABORT undoes only the statement that raised it, so the row already stored stays. The leading
    // % in LIKE matches whatever address the local server got.
    conn.execute_batch(
        "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.item_url LIKE '%/post/refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  }
  ProgramRun r = inst.run({"ingest-single-feed", site.url("/rss.xml")});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  // The refused insert by itself is just a message; the run ends in the next step, when the item
  // is looked up and isn't there.
  EXPECT_EQ(run_err(r), "[!] upsert failed: refused by the test\nError: no stored item for " +
                       site.url("/post/refused") + "\n");
  EXPECT_EQ(site.hits("/post/3"), 0);
  db::Connection conn = open_seeded(db_path(inst));
  EXPECT_EQ(rows(conn, "SELECT item_url FROM items"), std::vector<std::string>{site.url("/post/1")});
}

}  // namespace
}  // namespace velka::test
