// Family tagging of feed articles with the shipped family pack: ordinary
// words, places and brands that are also family names tag nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/store/seeded_db.h"
#include "tests/support/fake_site.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

// The heading goes into both the title and the h1. Both arguments are inserted without escaping,
// so the body must be ready markup and a heading must not contain characters special to HTML.
std::string article_page(const std::string& heading, const std::string& body) {
  return "<html><head><title>" + heading + "</title></head><body><article><h1>" + heading + "</h1>" + body +
         "</article></body></html>";
}

// Our own general-news text, full of words that the ATT&CK software list
// also uses as names.
const std::string kGeneralNews = article_page(
    "Data centres in Milan and a Prestige award",
    "<p>Two new data centres opened in Milan this spring, and the operator received the Prestige award "
    "for energy use, cutting carbon output by a third across the region.</p>"
    "<p>A delegation from Cuba visited the Aurora project, where engineers showed a Cannon printer that "
    "prints circuit boards, before a disco night closed the week of talks.</p>"
    "<p>The children's maze at the fair drew crowds; a flame juggler, a snake charmer, a shark tank and a "
    "ninja show followed, and vendors sold mango juice from an octopus-shaped stand.</p>"
    "<p>Local papers called it a hive of activity: a meteor shower, a mosquito net drive, a rover "
    "demonstration and a samurai film screening all ran on the same evening.</p>");

// Names one family, repeated in heading and text, and the test expects it once in the result.
const std::string kLockBit = article_page(
    "LockBit ransomware hits a regional hospital",
    "<p>The LockBit ransomware group claimed an attack on a regional hospital and published part of the "
    "stolen patient records on its leak site after the deadline passed.</p>"
    "<p>Responders said the intrusion began with a stolen VPN password and ended with encrypted servers "
    "across three clinics within a single night.</p>");

// Names two families, one of them also an everyday word. The report has to keep the other one.
const std::string kMaze = article_page(
    "Maze ransomware returns under a new name",
    "<p>Researchers linked a new extortion campaign to the Maze ransomware operators, who encrypted file "
    "servers at a logistics firm and threatened to publish the stolen contracts.</p>"
    "<p>The intrusion also deployed Cobalt Strike beacons on two domain controllers before the "
    "encryption started late on a Friday evening.</p>");

// Runs the whole path: a local site serves a feed and three articles, the program ingests them,
// and the tags are read from its database. The news page guards against false tags, the two
// reports against a screen so strict that it drops real ones.
TEST(FamilyScreen, GeneralNewsGetsNoFamilyWhileRansomwareReportsKeepTheirs) {
  FakeSite site;
  site.route("/news", kGeneralNews);
  site.route("/lockbit", kLockBit);
  site.route("/maze", kMaze);
  std::string items;
  // Adding 1 to the pointer skips the slash, so "/news" gets the title "news". The link comes from
  // site.url, and the query below looks the item up by that same address.
  for (const char* path : {"/news", "/lockbit", "/maze"})
    items += "<item><title>" + std::string(path + 1) + "</title><link>" + site.url(path) + "</link></item>";
  site.route("/feed.xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>News</title>" + items +
                         "</channel></rss>",
        "application/rss+xml");

  Installation inst;
  // The config folder's list is the one the run reads; --feeds names it too.
  const std::string feeds = "feeds:\n  - " + site.url("/feed.xml") + "\n";
  write_file(inst.config_dir() / "feeds.yaml", feeds);
  ProgramRun r = inst.run({"ingest", "--feeds", (inst.config_dir() / "feeds.yaml").string(), "--concurrency", "1"});
  // Stops here if the run failed, since the database checks below would then say little about
  // tagging.
  ASSERT_EQ(r.exit_status, 0) << r.err;

  db::Connection conn = open_seeded((inst.bin_dir() / "ti.db").string());
  // Returns the families stored for one article, sorted so the result can be compared as a list.
  // An address that matches no item also gives an empty list.
  const auto families = [&](const char* path) {
    return rows(conn, "SELECT m.family FROM item_malware m JOIN items i ON i.id = m.item_id WHERE i.item_url = '" +
                          site.url(path) + "' ORDER BY m.family");
  };
  // Has to come first and has to stop the test: if the news article had not been stored, its
  // family list would be empty too and the next check would pass for the wrong reason.
  ASSERT_EQ(rows(conn, "SELECT COUNT(*) FROM items"), std::vector<std::string>{"3"});
  EXPECT_EQ(families("/news"), std::vector<std::string>{});
  // Exact equality means the name must be found and nothing else in the report may be tagged.
  EXPECT_EQ(families("/lockbit"), std::vector<std::string>{"LockBit"});
  // "Maze" is an English word, so only the other family of the report is found.
  EXPECT_EQ(families("/maze"), std::vector<std::string>{"Cobalt Strike"});
}

}  // namespace
}  // namespace velka::test
