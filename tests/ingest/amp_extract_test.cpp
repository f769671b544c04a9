/*
 * Tests how the AMP version of an article is found and which text is finally chosen for it. Each
 * table row gets its own local site with scripted answers, and the site's request log shows what
 * was tried and in which order. The text returned and the requests made are checked together,
 * because a right answer after needless requests counts as a failure. The last test covers the
 * host rule that decides whether a page is processed at all.
 */
#include "velka-ti/ingest/amp_extract.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_site.h"
#include "velka-ti/ingest/article_clean.h"

namespace velka::ingest {
namespace {

// The local site is reached as "localhost", so the research host must have that name or
// extract_page would return the text untouched.
const SiteHosts kSites{
    .vendor_blog_domain = "localhost",
    .vendor_research_host = "localhost",
};

// The second heading ends the summary, so "We research." must never appear in a result.
const std::string kSummaryPage =
    "<html><body><h2>Executive Summary</h2><p>Attackers used a new loader.</p>"
    "<h2>About Unit 42</h2><p>We research.</p></body></html>";
const std::string kAmpSummaryPage =
    "<html amp><body><h2>Executive Summary</h2><p>The AMP page summary.</p></body></html>";

// A research blog with an article at /post and AMP candidates whose answers
// the test sets (target -> status, body), reached by the name "localhost".
struct Blog : test::FakeSite {
  // The map holds status and body, while route takes the body first and the status last.
  explicit Blog(const std::map<std::string, std::pair<int, std::string>>& answers) {
    for (const auto& [target, answer] : answers) route(target, answer.second, "text/html", answer.first);
  }
  Url local_url(const std::string& path) const {
    return Url::parse("http://localhost:" + std::to_string(port()) + path);
  }
};

// Trailing slashes are stripped, then /amp/, ?amp and ?output=amp are tried in that order until
// one is accepted. An answer counts if it holds an AMP marker in lower case or is longer than 5000
// bytes: 5001 plain bytes pass, while 5000 send the search on to the third candidate.
TEST(AmpVariant, CandidatesAndAcceptance) {
  static const struct {
    const char* name;
    const char* path;
    std::map<std::string, std::pair<int, std::string>> answers;
    // The exact request order. A list shorter than three shows that the search stopped at the
    // accepted candidate.
    std::vector<std::string> want_targets;
    std::optional<std::string> want;
  } cases[] = {
      {"first 404, second AMP", "/post/",
       {{"/post?amp", {200, "<amp-img>"}}},
       {"/post/amp/", "/post?amp"},
       "<amp-img>"},
      {"trailing slashes all go", "/post//",
       {},
       {"/post/amp/", "/post?amp", "/post?output=amp"},
       std::nullopt},
      {"5001 bytes accepted", "/post",
       {{"/post/amp/", {200, std::string(5001, 'x')}}},
       {"/post/amp/"},
       std::string(5001, 'x')},
      {"5000 bytes rejected", "/post",
       {{"/post/amp/", {200, std::string(5000, 'x')}}, {"/post?output=amp", {200, "<html amp>"}}},
       {"/post/amp/", "/post?amp", "/post?output=amp"},
       "<html amp>"},
      {"marker is case-sensitive", "/post",
       {{"/post/amp/", {200, "<HTML AMP>"}}},
       {"/post/amp/", "/post?amp", "/post?output=amp"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new site for each row, so the request log starts empty.
    Blog blog(c.answers);
    http::Client client;
    EXPECT_EQ(fetch_amp_variant(client, blog.local_url(c.path)), c.want);
    EXPECT_EQ(blog.requests(), c.want_targets);
  }
}

TEST(ExtractPage, SourcesInOrder) {
  const std::string good = "A long enough article text about the campaign.";
  const std::string noise = "var x = {a:1,b:2,c:[1,2,3]}; document.write(1);";
  const std::string plain_page =
      "<html><body><p>" + std::string(130, 'a') + " page prose.</p></body></html>";
  const std::string plain_amp =
      "<html amp><body><p>" + std::string(130, 'b') + " amp prose.</p></body></html>";
  // With good text the page's own summary comes first, then an AMP summary, and otherwise the text
  // is kept. With blank or noisy text AMP comes first, and the page is used only after that fails.
  // If nothing is usable the given text returns unchanged, even when it is a single space. The
  // runs of "a" and "b" show which page an answer came from.
  static const struct {
    const char* name;
    std::string text;
    std::string html;
    std::map<std::string, std::pair<int, std::string>> answers;
    std::string want;
    // 0 means the page itself was enough, 1 that the first candidate was accepted, and 3 that each
    // candidate was tried and failed.
    std::size_t want_requests;
  } cases[] = {
      {"good text, page summary: no request", good, kSummaryPage, {}, "Attackers used a new loader.", 0},
      {"good text, AMP summary", good, "<p>x</p>", {{"/post/amp/", {200, kAmpSummaryPage}}},
       "The AMP page summary.", 1},
      {"good text, AMP without summary keeps text", good, "<p>x</p>",
       {{"/post/amp/", {200, plain_amp}}}, good, 1},
      {"good text, no AMP keeps text", good, plain_page, {}, good, 3},
      {"noise, AMP cleaned", noise, plain_page, {{"/post/amp/", {200, plain_amp}}},
       std::string(130, 'b') + " amp prose.", 1},
      {"blank, page summary after AMP fails", " \n", kSummaryPage, {}, "Attackers used a new loader.",
       3},
      {"blank, page cleaned", "", plain_page, {}, std::string(130, 'a') + " page prose.", 3},
      {"blank, nothing usable", " ", "<p>short</p>", {}, " ", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Blog blog(c.answers);
    http::Client client;
    EXPECT_EQ(extract_page(c.text, client, blog.local_url("/post"), c.html, kSites), c.want);
    EXPECT_EQ(blog.requests().size(), c.want_requests);
  }
}

TEST(ExtractPage, OnlyTheResearchHost) {
  Blog blog({{"/post/amp/", {200, kAmpSummaryPage}}});
  http::Client client;
  // The research host with a sub-domain in front is processed (offline: the
  // page's own summary answers); the bare suffix without a dot is not.
  const SiteHosts sites{.vendor_blog_domain = "vendor.test", .vendor_research_host = "research.vendor.test"};
  // The host blog.vendor.test lies under the blog domain but is still left alone, since only the
  // research host counts here.
  static const struct {
    const char* url;
    bool processed;
  } cases[] = {
      {"https://research.vendor.test/p", true},
      {"https://x.research.vendor.test/p", true},
      {"https://xresearch.vendor.test/p", false},
      {"https://blog.vendor.test/p", false},
  };
  for (const auto& c : cases) {
    const std::string got = extract_page("Good text here.", client, Url::parse(c.url), kSummaryPage, sites);
    EXPECT_EQ(got, c.processed ? "Attackers used a new loader." : "Good text here.") << c.url;
  }
  EXPECT_TRUE(blog.requests().empty());
}

}  // namespace
}  // namespace velka::ingest
