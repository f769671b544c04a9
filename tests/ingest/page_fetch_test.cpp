/*
 * Exercises the plain page fetch, the choice of article text and the routing of links and source
 * names by host. The fetch tests run the real HTTP client against a scripted local server and pass
 * in a sleeper that records the waits asked for, so a wait of 300 s is checked by its value. The
 * text and routing tests call their functions directly with HTML strings and links, sharing one
 * set of test hosts. A failed fetch shows in two places, an empty result and a line on the stream
 * passed in, and the tests compare both.
 */
#include "velka-ti/ingest/page_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>

#include "tests/ingest/fake_sleeper.h"
#include "tests/support/support.h"
#include "velka-ti/summarizer/main_text.h"

namespace velka::ingest {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Each role has its own host, so a match shows which role decided. The .test ending is reserved
// for testing and belongs to no real site.
const SiteHosts kTestSites{
    .theme_news_host = "news.test",
    .vendor_blog_domain = "vendor.test",
    .vendor_research_host = "research.vendor.test",
    .magazine_host = "magazine.test",
    .guarded_news_host = "guarded.test",
};

// Exactly n distinct words with single blanks between them and none at the ends: words(3) is "w0
// w1 w2". The tests at the 60-word limit rely on that exact count.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " w" : "w") + std::to_string(i);
  return out;
}

// Accepted is an optional plus sign and digits that fit in 64 bits. One above the largest value is
// refused rather than clamped, and blanks are not trimmed.
TEST(RetryAfter, ParsesOnlyDeltaSeconds) {
  static const struct {
    const char* value;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"2", 2},
      {"+7", 7},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // overflow
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-3", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"\xC3\xA9", std::nullopt},
      {"1\x01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.value), c.want) << c.value;
}

// A missing or unreadable value gives the default of 1.2 s, a readable one is cut to 300 s. The
// last case guards the order of steps: that many seconds would overflow if turned into nanoseconds
// before the cut.
TEST(RetryAfter, PlainWaitIsBounded) {
  EXPECT_EQ(plain_retry_wait(std::nullopt), nanoseconds(1'200'000'000));
  EXPECT_EQ(plain_retry_wait("abc"), nanoseconds(1'200'000'000));
  EXPECT_EQ(plain_retry_wait("2"), seconds(2));
  EXPECT_EQ(plain_retry_wait("300"), seconds(300));
  EXPECT_EQ(plain_retry_wait("301"), seconds(300));
  EXPECT_EQ(plain_retry_wait("18446744073709551615"), seconds(300));
}

// A page that answers with the statuses of `script` in turn (the last one
// repeats), counting requests.
struct ScriptedPage {
  test::LocalServer server;
  std::atomic<int> requests{0};
  std::vector<std::pair<int, std::string>> script;  // status, Retry-After ("" = none)

  explicit ScriptedPage(std::vector<std::pair<int, std::string>> s) : script(std::move(s)) {
    // The handler keeps a pointer to this object, so the page must stay where it was built while
    // the server runs.
    server.server().Get("/page", [this](const httplib::Request&, httplib::Response& res) {
      std::size_t i = static_cast<std::size_t>(requests++);
      // The counter's old value picks the step: with two steps, requests 1 and 2 get steps 0 and
      // 1, and a third gets step 1 again. The script needs at least one step, because size() - 1
      // wraps around on an empty one.
      const auto& step = script[std::min(i, script.size() - 1)];
      res.status = step.first;
      if (!step.second.empty()) res.set_header("Retry-After", step.second);
      // The byte E9 is é in the charset the header names, and the tests expect it back as C3 A9,
      // so a successful fetch also proves the conversion to UTF-8.
      res.set_content(step.first == 200 ? "<p>caf\xE9</p>" : "busy", "text/html; charset=iso-8859-1");
    });
    server.start();
  }
};

TEST(PlainPageFetch, RetriesOnceAfter429) {
  // The row of nines does not fit in 64 bits, so it ends at the 1.2 s default, while 86400 is
  // readable and is cut to 300 s. In the last two rows the client's time limit lowers the wait
  // further: 299 s becomes 3 s and the default 1.2 s becomes 1 s.
  static const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> script;
    nanoseconds want_wait;
    std::string want_body;
    std::string want_err;  // substring; "" = no output
    int want_requests;
    seconds timeout{0};    // the client's request time limit; 0 = none
  } cases[] = {
      {"server's wait", {{429, "2"}, {200, ""}}, seconds(2), "<p>caf\xC3\xA9</p>", "", 2},
      {"no Retry-After", {{429, ""}, {200, ""}}, nanoseconds(1'200'000'000), "<p>caf\xC3\xA9</p>", "",
       2},
      {"date form", {{429, "Wed, 21 Oct 2015 07:28:00 GMT"}, {200, ""}}, nanoseconds(1'200'000'000),
       "<p>caf\xC3\xA9</p>", "", 2},
      {"huge value capped", {{429, "99999999999999999999"}, {200, ""}}, nanoseconds(1'200'000'000),
       "<p>caf\xC3\xA9</p>", "", 2},
      {"large value capped", {{429, "86400"}, {200, ""}}, seconds(300), "<p>caf\xC3\xA9</p>", "", 2},
      {"second 429", {{429, "1"}, {429, "1"}}, seconds(1), "",
       "[!] bad status after retry: LINK -> HTTP 429 Too Many Requests for LINK\n", 2},
      {"wait capped at the time limit", {{429, "299"}, {200, ""}}, seconds(3), "<p>caf\xC3\xA9</p>",
       "", 2, seconds(3)},
      {"default wait capped too", {{429, ""}, {200, ""}}, seconds(1), "<p>caf\xC3\xA9</p>", "", 2,
       seconds(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPage page(c.script);
    http::Client client(http::ClientOptions{.timeout = c.timeout});
    testing::RecordingSleeper sleeper;
    std::ostringstream err;
    const std::string link = page.server.url("/page");
    EXPECT_EQ(fetch_page_plain(client, link, err, sleeper), c.want_body);
    // The list must hold this one wait and no other, so waiting again after the second 429 would
    // fail.
    EXPECT_EQ(sleeper.waits(), std::vector<nanoseconds>{c.want_wait});
    EXPECT_EQ(page.requests.load(), c.want_requests);
    std::string want_err = c.want_err;
    // The server's address is known only once it runs, so the table writes LINK and each
    // occurrence is filled in here. The loop ends because the link itself does not contain that
    // word.
    for (std::size_t p; (p = want_err.find("LINK")) != std::string::npos;) want_err.replace(p, 4, link);
    EXPECT_EQ(err.str(), want_err);
  }
}

TEST(PlainPageFetch, OtherStatusesAndFailuresGiveEmptyText) {
  for (int status : {404, 503}) {
    // Both statuses come with a Retry-After header, which shows that the header alone does not
    // cause a wait or a second request.
    ScriptedPage page({{status, "1"}});
    http::Client client;
    testing::RecordingSleeper sleeper;
    std::ostringstream err;
    const std::string link = page.server.url("/page");
    EXPECT_EQ(fetch_page_plain(client, link, err, sleeper), "");
    // 503 is not retried here: only 429 is.
    EXPECT_EQ(page.requests.load(), 1);
    EXPECT_TRUE(sleeper.waits().empty());
    EXPECT_EQ(err.str(), "[!] bad status: " + link + " -> " +
                             (status == 404 ? "404 Not Found" : "503 Service Unavailable") + "\n");
  }

  http::Client client;
  testing::RecordingSleeper sleeper;
  // Three ways to fail before any response: a scheme that is not HTTP, text that is no URL, and a
  // local port where normally nothing listens.
  for (std::string link : {"file:///etc/passwd", "not a url", "http://127.0.0.1:1/closed"}) {
    std::ostringstream err;
    EXPECT_EQ(fetch_page_plain(client, link, err, sleeper), "");
    // rfind from position 0 matches only at the start. The reason after the arrow is left open, as
    // it differs with the kind of failure.
    EXPECT_EQ(err.str().rfind("[!] fetch failed: " + link + " -> ", 0), 0u) << err.str();
  }
}

// The page has both an article and a main element with different words, so the result shows which
// of the two was used.
TEST(ArticleText, SixtyWordRule) {
  const std::string selector_page = "<html><body><article><p>" + words(60) +
                                    "</p></article><main><p>main text routine here for sure "
                                    "with words</p></main></body></html>";
  // 60 words in the container: the selector text is taken.
  EXPECT_EQ(select_article_text("https://x.test/a", selector_page, kTestSites), words(60));

  // 59 words: the main-text routine's result, whatever it yields.
  const std::string short_page = "<html><body><article><p>" + words(59) + "</p></article></body></html>";
  // The expected value comes from the main-text routine itself, so this pins which routine is used
  // and not what it extracts.
  EXPECT_EQ(select_article_text("https://x.test/a", short_page, kTestSites),
            summarizer::extract_main_text(short_page));
  const std::string empty_main = "<html><body><div>tiny</div></body></html>";
  EXPECT_EQ(select_article_text("https://x.test/a", empty_main, kTestSites),
            summarizer::extract_main_text(empty_main));

  // A link that does not parse uses the main-text routine on both turns.
  EXPECT_EQ(select_article_text("no url", selector_page, kTestSites),
            summarizer::extract_main_text(selector_page));
}

TEST(FeedRouting, SourceNameAndDispatch) {
  EXPECT_EQ(known_publisher_name(), "Infosecurity Magazine");
  static const struct {
    std::optional<std::string> title;
    const char* feed_url;
    const char* want;
  } names[] = {
      {"Daily News", "https://www.magazine.test/rss", "Daily News"},
      {"", "https://www.magazine.test/rss", ""},
      {std::nullopt, "https://www.magazine.test/rss", "Infosecurity Magazine"},
      {std::nullopt, "https://other.test/rss", "https://other.test/rss"},
      {"https://WWW.Magazine.TEST/news", "https://x.test/rss", "Infosecurity Magazine"},
      // The title does not parse: the feed URL decides.
      {"http title", "https://magazine.test/rss", "Infosecurity Magazine"},
      {"http title", "https://x.test/rss", "http title"},
      // No label boundary needed.
      {std::nullopt, "https://notmagazine.test/rss", "Infosecurity Magazine"},
  };
  for (const auto& c : names) {
    EXPECT_EQ(feed_source_name(c.title, c.feed_url, kTestSites), c.want) << c.feed_url;
  }

  // The host is compared by its ending alone: "xguarded.test" matches although it is another
  // domain, while "guarded.test.evil" ends differently and does not.
  static const struct {
    const char* link;
    bool guarded;
    bool vendor;
  } links[] = {
      {"https://www.guarded.test/news/1", true, false},
      {"https://xguarded.test/news/1", true, false},
      {"https://guarded.test.evil/news/1", false, false},
      {"https://blog.vendor.test/p", false, true},
      {"https://research.vendor.test/p", false, true},
      {"https://127.0.0.1/p", false, false},
      {"not a url", false, false},
  };
  for (const auto& c : links) {
    EXPECT_EQ(routes_to_guarded_fetch(c.link, kTestSites), c.guarded) << c.link;
    EXPECT_EQ(routes_to_vendor_extraction(c.link, kTestSites), c.vendor) << c.link;
  }
  // Unset roles match nothing.
  const SiteHosts none{};
  // If an unset role were treated as an empty ending, it would match every host and send each link
  // down the special paths.
  EXPECT_FALSE(routes_to_guarded_fetch("https://guarded.test/", none));
  EXPECT_FALSE(routes_to_vendor_extraction("https://vendor.test/", none));
  EXPECT_EQ(feed_source_name(std::nullopt, "https://magazine.test/", none), "https://magazine.test/");
}

}  // namespace
}  // namespace velka::ingest
