// What a threat report carries reaches the indicator and rule passes on
// every ingest path: a list and a table of indicators, and a rule printed
// in <pre>, through `ingest-single-feed` and through `ingest` against a
// local site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_site.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

const char* const kMd5 = "5f4dcc3b5aa765d61d8327deb882cf99";
const char* const kSha1 = "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12";
const char* const kYara =
    "rule Report_Loader\n"
    "{\n"
    "    strings:\n"
    "        $a = \"report-loader\" ascii\n"
    "    condition:\n"
    "        $a\n"
    "}";

// Two paragraphs of prose (over 60 words, so the feed runs take the
// selector text), an indicator list, a two-row table and a rule.
std::string report_page() {
  return std::string(
             "<html><head><title>Report</title></head><body><nav><a href=\"/\">Home</a></nav><article>"
             "<h1>Loader campaign</h1>"
             "<p>The operators sent invoices with a macro that fetches the loader from a staging host, "
             "and the loader then reports to its command server every few minutes with the host name "
             "and the user name of the victim.</p>"
             "<p>We saw the campaign at several finance firms in the last two weeks; the indicators "
             "below come from the samples we analysed and from the traffic the sandbox recorded while "
             "the loader ran.</p>"
             "<h2>Indicators of compromise</h2><ul><li>45.77.12.9</li><li>evil-c2[.]com</li><li>") +
         kMd5 +
         "</li><li>hxxps://evil-c2[.]com/gate.php</li></ul>"
         "<table><tr><th>IP</th><th>SHA-1</th></tr><tr><td>91.92.109.14</td><td>" +
         kSha1 + "</td></tr></table><p>Hunt for the loader with this rule:</p><pre>" + kYara +
         "</pre></article><footer>Copyright</footer></body></html>";
}

const std::vector<std::string> kWantIocs = {
    "ip | 45.77.12.9",
    "ip | 91.92.109.14",
    std::string("md5 | ") + kMd5,
    std::string("sha1 | ") + kSha1,
    "url | https://evil-c2.com/gate.php",
};

struct Stored {
  std::vector<std::string> iocs, artifacts, content;
};

Stored stored(const Installation& inst) {
  db::Connection conn = open_seeded((inst.bin_dir() / "ti.db").string());
  return {rows(conn, "SELECT type, value FROM iocs ORDER BY type, value"),
          rows(conn, "SELECT kind, name, content FROM artifacts"),
          rows(conn, "SELECT content FROM items")};
}

TEST(ReportText, IndicatorListsTablesAndRulesReachEveryIngestPath) {
  FakeSite site;
  site.route("/feed.xml",
             "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Lab</title><item><title>Loader"
             "</title><link>" + site.url("/post/report") + "</link></item></channel></rss>",
             "application/rss+xml");
  site.route("/post/report", report_page());

  Installation single;
  ProgramRun one = single.run({"ingest-single-feed", site.url("/feed.xml")});
  ASSERT_EQ(one.exit_status, 0) << one.err;

  Installation feeds;
  write_file(feeds.root() / "feeds.yaml", "feeds:\n  - " + site.url("/feed.xml") + "\n");
  ProgramRun all = feeds.run({"ingest", "--feeds", (feeds.root() / "feeds.yaml").string(), "--concurrency", "1"});
  ASSERT_EQ(all.exit_status, 0) << all.err;

  const std::vector<std::string> want_artifacts = {std::string("yara | Report_Loader | ") + kYara};
  for (const Installation* inst : {&single, &feeds}) {
    const Stored s = stored(*inst);
    const std::string path = inst == &single ? "ingest-single-feed" : "ingest";
    EXPECT_EQ(s.iocs, kWantIocs) << path;
    EXPECT_EQ(s.artifacts, want_artifacts) << path;
    ASSERT_EQ(s.content.size(), 1u) << path;
    // The defanged domain stays in the stored text as written.
    EXPECT_NE(s.content[0].find("evil-c2[.]com"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace velka::test
