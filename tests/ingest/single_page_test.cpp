// `ingest-single` through the built program against a local server: the
// metadata a page gives (title, author, each publication time form), pages
// without them, the vendor research page chosen again through its AMP
// rendition, failing answers, and a later empty fetch of a stored page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/store/seeded_db.h"
#include "tests/support/fake_site.h"
#include "tests/support/support.h"
#include "velka-ti/ingest/sites.h"
#include "velka-ti/summarizer/main_text.h"
#include "velka-ti/summarizer/summary_section.h"

namespace velka::test {
namespace {

// Each test sets up pages on a FakeSite, runs the built program in an Installation, and then
// compares the exit status, the printed lines and the rows in that installation's ti.db. Routes
// must be in place before the run, because a target without one gets the 404 page from
// page_site(). Expected article text is not spelled out but computed by the summarizer functions
// from the same HTML, so the content checks pin down which page was stored, not the wording of the
// extraction. Where one installation is run several times, the rows of earlier runs stay and are
// part of what is checked.
const char* const kYara =
    "rule Page_Loader\n"
    "{\n"
    "    strings:\n"
    "        $a = \"page-loader\" ascii\n"
    "    condition:\n"
    "        $a\n"
    "}";

// The head goes in unchanged, so tests can vary the metadata while the body stays fixed. The rule
// inside the pre block is the source of the one artifact, Page_Loader, that the first test counts.
std::string article(const std::string& head) {
  return "<html><head>" + head +
         "</head><body><nav><a href=\"/\">Home</a></nav><article><h1>Loader</h1>"
         "<p>The loader contacts 185.220.101[.]45 and is caught by this rule:</p><pre>" +
         std::string(kYara) + "</pre></article></body></html>";
}

// Has a title but only link text in its body, so the program can take the title here and must look
// elsewhere for the article.
const std::string kNavOnly =
    "<html><head><title>Research</title></head><body><nav><ul><li><a href=\"/\">Home</a></li>"
    "<li><a href=\"/a\">About</a></li></ul></nav></body></html>";
// Carries no title, so a title printed for this story has to come from the page fetched first.
const std::string kAmpPage =
    "<html amp><body><h2>Executive Summary</h2><p>The AMP rendition tells the story.</p></body></html>";

// The site's pages, answered as UTF-8 HTML; a target without a page is a
// 404 that still carries a page, whose title must not be taken.
constexpr const char* kHtml = "text/html; charset=utf-8";

SiteOptions page_site() {
  SiteOptions o;
  o.missing = {404, "<html><title>Gone</title></html>", kHtml, {}, {}};
  return o;
}

db::Connection open_db(const Installation& inst) { return open_seeded((inst.bin_dir() / "ti.db").string()); }

TEST(IngestSingle, StoresMetadataTextAndRules) {
  FakeSite site(page_site());
  // The two titles differ on purpose: the expected result shows that og:title wins over the title
  // tag. The author has spaces around it to show trimming, and the time has an offset to show
  // conversion: 10:00 at +02:00 is stored as 08:00 at +00:00.
  site.route("/post", article("<meta property=\"og:title\" content=\"Loader &amp; friends\">"
                              "<title>Site | Loader</title><meta name=\"author\" content=\" Ana Lima \">"
                              "<meta property=\"article:published_time\" content=\"2024-05-01T10:00:00+02:00\">"),
             kHtml);
  Installation inst;
  const std::string url = site.url("/post");
  ProgramRun r = inst.run({"ingest-single", url});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Without a label argument the host serves as the source. The title keeps its entity as written
  // in the markup, both here and in the row.
  EXPECT_EQ(r.out, "[ingest:url] extracted 1 detection artifacts for item_id=1\n"
                   "[ingest:url] source='127.0.0.1' url=" + url + " title='Loader &amp; friends'\n");
  EXPECT_EQ(site.last_header("Accept"), "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1");

  db::Connection conn = open_db(inst);
  EXPECT_EQ(rows(conn, "SELECT source, source_url, item_url, title, author, published_at, country, confidence,"
                       " summary FROM items"),
            std::vector<std::string>{"127.0.0.1 | http://127.0.0.1/ | " + url +
                                     " | Loader &amp; friends | Ana Lima | 2024-05-01T08:00:00+00:00 | NULL | Medium"
                                     " | NULL"});
  // This head must stay identical to the routed one, since the expected text is extracted from a
  // second copy of the page.
  EXPECT_EQ(rows(conn, "SELECT content FROM items")[0], summarizer::extract_main_text(article(
      "<meta property=\"og:title\" content=\"Loader &amp; friends\">"
      "<title>Site | Loader</title><meta name=\"author\" content=\" Ana Lima \">"
      "<meta property=\"article:published_time\" content=\"2024-05-01T10:00:00+02:00\">")));
  EXPECT_EQ(rows(conn, "SELECT item_id, kind, name FROM artifacts"), std::vector<std::string>{"1 | yara | Page_Loader"});
  // Neither indicators nor tags come from this command.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM iocs"), 0);
  // Counts cannot be negative, so a sum of zero means that both tables are empty.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM item_cves") + count(conn, "SELECT COUNT(*) FROM item_malware"), 0);

  // Again with a label: the same row (whose source stays), the rule not
  // stored twice.
  r = inst.run({"ingest-single", url, "Vendor Blog"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The printed source is this run's label, although the row keeps its first source. The line
  // about extracted artifacts is absent because the rule was already stored.
  EXPECT_EQ(r.out, "[ingest:url] source='Vendor Blog' url=" + url + " title='Loader &amp; friends'\n");
  EXPECT_EQ(rows(conn, "SELECT id, source, source_url FROM items"),
            std::vector<std::string>{"1 | 127.0.0.1 | http://127.0.0.1/"});
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM artifacts"), 1);
}

// The uppercase TITLE case gives no title. A datePublished value is found in a script with or
// without the ld+json type, and 03:04:05 at +0100 becomes 02:04:05. In the last case the meta tag
// holds a bare date, which gives NULL, and the script's full time does not step in for it.
TEST(IngestSingle, TitlesAndPublicationTimes) {
  static const struct {
    const char* head;
    const char* line_title;  // as printed
    const char* stored;      // title | author | published_at
  } cases[] = {
      {"<title> Tag title </title>", "Tag title", "Tag title |  | NULL"},
      {"", "<none>", " |  | NULL"},
      {"<TITLE>Upper</TITLE>", "<none>", " |  | NULL"},
      {"<title>T</title><script type=\"application/ld+json\">{\"datePublished\": \"2024-06-02T03:04:05Z\"}</script>",
       "T", "T |  | 2024-06-02T03:04:05+00:00"},
      {"<title>T</title><script>{\"datePublished\":\"Sun, 02 Jun 2024 03:04:05 +0100\"}</script>", "T",
       "T |  | 2024-06-02T02:04:05+00:00"},
      {"<title>T</title><meta property=\"article:published_time\" content=\"2024-05-01 10:00:00 +0200\">", "T",
       "T |  | 2024-05-01T08:00:00+00:00"},
      {"<title>T</title><meta property=\"article:published_time\" content=\"2024-05-01\">"
       "<script>{\"datePublished\":\"2024-06-02T03:04:05Z\"}</script>",
       "T", "T |  | NULL"},
  };
  FakeSite site(page_site());
  Installation inst;
  // The cases share one database, so each gets its own path and its row is looked up by that URL.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = "/p" + std::to_string(i);
    site.route(path, "<html><head>" + std::string(cases[i].head) + "</head><body><p>Body text.</p></body></html>",
               kHtml);
    ProgramRun r = inst.run({"ingest-single", site.url(path)});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "[ingest:url] source='127.0.0.1' url=" + site.url(path) + " title='" + cases[i].line_title +
                         "'\n");
    db::Connection conn = open_db(inst);
    // IFNULL makes a missing time visible as the word NULL, which tells it apart from an empty
    // text.
    db::Statement st = conn.prepare("SELECT title, author, IFNULL(published_at, 'NULL') FROM items WHERE item_url = ?1");
    st.bind(1, site.url(path));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_text(0) + " | " + st.column_text(1) + " | " + st.column_text(2), cases[i].stored)
        << cases[i].head;
  }
}

TEST(IngestSingle, FailingAnswersStoreNothing) {
  FakeSite site(page_site());
  site.route("/error", "<html><title>Oops</title></html>", kHtml, 500);
  static const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"/missing", "Error: HTTP 404 Not Found for "},
      {"/error", "Error: HTTP 500 Internal Server Error for "},
  };
  for (const auto& c : cases) {
    // A fresh installation per case keeps the zero row count independent of the case before.
    Installation inst;
    ProgramRun r = inst.run({"ingest-single", site.url(c.path)});
    EXPECT_EQ(r.exit_status, 1) << c.path;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string(c.error) + site.url(c.path)), std::string::npos) << r.err;
    db::Connection conn = open_db(inst);
    EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM items"), 0);
  }
  Installation inst;
  // The scheme alone gets this URL refused, so no page is set up for it.
  ProgramRun r = inst.run({"ingest-single", "file:///etc/passwd"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("only http and https are allowed"), std::string::npos) << r.err;
}

TEST(IngestSingle, EmptyLaterFetchKeepsStoredArticle) {
  FakeSite site(page_site());
  const std::string first = article("<title>Loader</title><meta name=\"author\" content=\"Ana\">");
  site.route("/post", first, kHtml);
  Installation inst;
  ASSERT_EQ(inst.run({"ingest-single", site.url("/post")}).exit_status, 0);
  // Two kinds of empty: a body of no bytes, and valid markup without any text or title.
  static const char* const kLater[] = {"", "<html><head></head><body><div id=\"consent\"></div></body></html>"};
  for (const char* later : kLater) {
    site.route("/post", later, kHtml);
    ProgramRun r = inst.run({"ingest-single", site.url("/post")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The run succeeds and the line describes what was just fetched, hence no title, while the row
    // below still holds the first article.
    EXPECT_EQ(r.out, "[ingest:url] source='127.0.0.1' url=" + site.url("/post") + " title='<none>'\n");
    db::Connection conn = open_db(inst);
    EXPECT_EQ(rows(conn, "SELECT title, author FROM items"), std::vector<std::string>{"Loader | Ana"});
    EXPECT_EQ(rows(conn, "SELECT content FROM items"), std::vector<std::string>{summarizer::extract_main_text(first)});
  }
}

// The research blog's host is a public name: the program reaches it through
// the local server acting as its HTTP proxy, so nothing else is contacted.
TEST(IngestSingle, VendorResearchPageChosenAgainThroughAmp) {
  FakeSite site(page_site());
  // Taking the host from the program's own table keeps the test in step with it if the host
  // changes.
  const std::string host = std::string(ingest::kSiteHosts.vendor_research_host);
  const std::string url = "http://" + host + "/2024/loader/";
  // A client sends a proxy the full URL as the request target, so these routes are keyed by whole
  // URLs and not by paths.
  site.route(url, kNavOnly, kHtml);
  // Only the second AMP address has a page. The first, ending in /amp/, gets the 404, so the
  // program has to go on to the next candidate.
  site.route("http://" + host + "/2024/loader?amp", kAmpPage, kHtml);
  Installation inst;
  RunOptions o;
  o.set_env["http_proxy"] = site.base();
  // Inherited proxy settings could bypass the local server or compete with it, so they are removed
  // for the run.
  o.unset_env = {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"};
  ProgramRun r = inst.run({"ingest-single", url}, o);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[ingest:url] source='" + host + "' url=" + url + " title='Research'\n");
  EXPECT_EQ(site.requests(), (std::vector<std::string>{url, "http://" + host + "/2024/loader/amp/",
                                                  "http://" + host + "/2024/loader?amp"}));
  db::Connection conn = open_db(inst);
  // The title came from the first page, but the stored text is the summary section of the AMP
  // page.
  EXPECT_EQ(rows(conn, "SELECT source_url, content FROM items"),
            std::vector<std::string>{"http://" + host + "/ | " + *summarizer::extract_summary_section_html(kAmpPage)});
}

}  // namespace
}  // namespace velka::test
