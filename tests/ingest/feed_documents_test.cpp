// Feed documents as they come from real sites, through `ingest` and
// `ingest-single-feed`: relative entry links (xml:base, the feed's URL after
// a redirect), encodings told by byte-order marks, first bytes and
// declarations, malformed XML, and base64 Atom content.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fake_site.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

std::string db_path(const Installation& inst) { return (inst.bin_dir() / "ti.db").string(); }

// An article page with enough prose for every extraction path.
std::string article(const std::string& heading) {
  std::string words;
  for (int i = 0; i < 70; ++i) words += "analysts observed activity ";
  return "<html><body><article><h1>" + heading + "</h1><p>" + words + "</p></article></body></html>";
}

// Latin-1 text as 16- or 32-bit code units of either byte order.
std::string widen(const std::string& latin1, int width, bool big_endian) {
  std::string out;
  for (char c : latin1) {
    std::string unit(static_cast<std::size_t>(width), '\0');
    unit[big_endian ? unit.size() - 1 : 0] = c;
    out += unit;
  }
  return out;
}

std::vector<std::string> stored(const Installation& inst) {
  db::Connection conn = open_seeded(db_path(inst));
  return rows(conn, "SELECT source, item_url, title FROM items ORDER BY item_url");
}

void write_feeds(const Installation& inst, const std::vector<std::string>& urls) {
  std::string yaml = "feeds:\n";
  for (const auto& u : urls) yaml += "  - " + u + "\n";
  write_file(inst.root() / "feeds.yaml", yaml);
}

ProgramRun ingest(const Installation& inst) {
  return inst.run({"ingest", "--feeds", (inst.root() / "feeds.yaml").string(), "--sources",
                   (inst.root() / "none.yaml").string(), "--concurrency", "1"});
}

// Two feeds with the same relative path, one behind xml:base, and one
// reached through a redirect: every entry gets its own absolute link, its
// page is fetched and nothing collapses into one row.
TEST(FeedDocuments, RelativeLinksResolveInBothCommands) {
  FakeSite site;
  site.route("/blog/feed.xml",
             "<rss version=\"2.0\"><channel><title>Blog</title><item><title>Blog six</title>"
             "<link>a6.html</link></item></channel></rss>",
             "application/rss+xml");
  site.route("/news/atom.xml",
             "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"/news/\"><title>News</title>"
             "<entry xml:base=\"posts/\"><title>News six</title><link href=\"a6.html\"/></entry></feed>",
             "application/atom+xml");
  site.route("/old/feed.json", "", "text/plain", 301, {{"Location", "/moved/feed.json"}});
  site.route("/moved/feed.json", R"({"title":"Moved","items":[{"title":"Moved six","url":"a6.html"}]})",
             "application/feed+json");
  for (const char* p : {"/blog/a6.html", "/news/posts/a6.html", "/moved/a6.html"}) site.route(p, article(p));
  const std::vector<std::string> want = {
      "Blog | " + site.url("/blog/a6.html") + " | Blog six",
      "Moved | " + site.url("/moved/a6.html") + " | Moved six",
      "News | " + site.url("/news/posts/a6.html") + " | News six",
  };

  Installation inst;
  write_feeds(inst, {site.url("/blog/feed.xml"), site.url("/news/atom.xml"), site.url("/old/feed.json")});
  ProgramRun r = ingest(inst);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(stored(inst), want);

  Installation single;
  for (const char* feed : {"/blog/feed.xml", "/news/atom.xml", "/old/feed.json"}) {
    ProgramRun s = single.run({"ingest-single-feed", site.url(feed)});
    ASSERT_EQ(s.exit_status, 0) << s.err;
  }
  EXPECT_EQ(stored(single), want);
  EXPECT_EQ(site.hits("/blog/a6.html"), 2);
  EXPECT_EQ(site.hits("/news/posts/a6.html"), 2);
  EXPECT_EQ(site.hits("/moved/a6.html"), 2);
}

// Feeds that each command used to refuse or garble: every one is read with
// its title intact, by both commands alike.
TEST(FeedDocuments, EncodingsAndMalformedFeedsInBothCommands) {
  FakeSite site;
  auto feed = [&](const std::string& decl, const std::string& title, const std::string& link,
                  const std::string& end = "</channel></rss>") {
    return decl + "<rss version=\"2.0\"><channel><title>" + title + "</title><item><title>Entry</title><link>" +
           site.url(link) + "</link></item>" + end;
  };
  const std::string flux = "Fl\xFCx Feed";  // Latin-1
  static const struct {
    const char* path;
    int width;  // 0: bytes as written
    bool big_endian;
    bool bom;
    const char* decl;
    const char* content_type;
  } cases[] = {
      {"/utf32be.xml", 4, true, true, "", "application/rss+xml"},
      {"/utf16le.xml", 2, false, false, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "application/xml"},
      {"/utf32le.xml", 4, false, false, "<?xml version=\"1.0\" encoding=\"UTF-32\"?>", ""},
      {"/latin1.xml", 0, false, false, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "application/xml"},
  };
  std::vector<std::string> urls, want;
  for (const auto& c : cases) {
    std::string body = feed(c.decl, flux, std::string(c.path) + ".html");
    if (c.width) {
      std::string bom;
      if (c.bom) bom = c.width == 4 ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFE\xFF");
      body = bom + widen(body, c.width, c.big_endian);
    }
    site.route(c.path, body, c.content_type);
    site.route(std::string(c.path) + ".html", article(c.path));
    urls.push_back(site.url(c.path));
    want.push_back("Fl\u00fcx Feed | " + site.url(std::string(c.path) + ".html") + " | Entry");
  }
  site.route("/typo.xml", feed("", "Typo Feed", "/typo.html", "<language>en</langauge></channel></rss>"),
             "application/rss+xml");
  site.route("/cut.xml", feed("", "Cut Feed", "/cut.html", "</channel></rss"), "application/rss+xml");
  site.route("/typo.html", article("typo"));
  site.route("/cut.html", article("cut"));
  urls.push_back(site.url("/typo.xml"));
  urls.push_back(site.url("/cut.xml"));
  want.push_back("Typo Feed | " + site.url("/typo.html") + " | Entry");
  want.push_back("Cut Feed | " + site.url("/cut.html") + " | Entry");
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.find(" | ")) < b.substr(b.find(" | "));
  });

  Installation inst;
  write_feeds(inst, urls);
  ProgramRun r = ingest(inst);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find("fetch_and_parse failed"), std::string::npos) << r.err;
  EXPECT_EQ(stored(inst), want);

  Installation single;
  for (const std::string& url : urls) {
    ProgramRun s = single.run({"ingest-single-feed", url});
    ASSERT_EQ(s.exit_status, 0) << url << "\n" << s.err;
  }
  EXPECT_EQ(stored(single), want);
}

// An Atom 0.3 entry whose page is gone: its indicators come from the feed's
// content, which is only readable once its base64 is decoded.
TEST(FeedDocuments, Base64ContentReachesTheIndicators) {
  FakeSite site;
  // "<p>The loader beacons to 45.77.12.9 every hour.</p>"
  site.route("/legacy.xml",
             "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>Legacy</title><entry>"
             "<title>Beacon</title><link rel=\"alternate\" href=\"" + site.url("/gone.html") + "\"/>"
             "<content type=\"text/html\" mode=\"base64\">PHA+VGhlIGxvYWRlciBiZWFjb25zIHRvIDQ1Ljc3\n"
             "LjEyLjkgZXZlcnkgaG91ci48L3A+</content></entry></feed>",
             "application/atom+xml");
  Installation inst;
  write_feeds(inst, {site.url("/legacy.xml")});
  ProgramRun r = ingest(inst);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  db::Connection conn = open_seeded(db_path(inst));
  EXPECT_EQ(rows(conn, "SELECT type, value FROM iocs"), std::vector<std::string>{"ip | 45.77.12.9"});
}

}  // namespace
}  // namespace velka::test
