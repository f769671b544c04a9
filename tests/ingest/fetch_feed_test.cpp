// Feed download and parse as feed tasks use it: the parsed records, the
// status error and the "parse failed" error with the parser's detail.
#include "velka-ti/ingest/fetch_feed.h"

#include <gtest/gtest.h>

#include "tests/support/fake_site.h"

namespace velka::ingest {
namespace {

TEST(FetchAndParse, FeedsStatusAndParseErrors) {
  test::FakeSite srv;
  // Latin-1 bytes without an XML declaration: only the header names the charset.
  srv.route("/rss.xml", "<rss version=\"2.0\"><channel><title>Caf\xE9</title><item><link>https://a.example/1</link>"
                    "</item></channel></rss>",
        "application/rss+xml; charset=iso-8859-1");
  srv.route("/bad.xml", "<rss><channel>", "application/rss+xml");
  srv.route("/gone.xml", "<rss/>", "application/rss+xml", 410);
  http::Client client;

  Feed feed = fetch_and_parse(client, srv.url("/rss.xml"));
  EXPECT_EQ(feed.title, "Caf\xC3\xA9");
  ASSERT_EQ(feed.entries.size(), 1u);
  EXPECT_EQ(feed.entries[0].links.at(0).href, "https://a.example/1");

  try {
    fetch_and_parse(client, srv.url("/gone.xml"));
    ADD_FAILURE() << "no error for 410";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "HTTP 410 Gone for " + srv.url("/gone.xml"));
  }
  try {
    fetch_and_parse(client, srv.url("/bad.xml"));
    ADD_FAILURE() << "no error for malformed XML";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "parse failed");
    ASSERT_EQ(e.causes().size(), 1u);
    EXPECT_FALSE(e.causes()[0].empty());
  }
  EXPECT_THROW(fetch_and_parse(client, "file:///etc/passwd"), Error);
  EXPECT_THROW(fetch_and_parse(client, "http://127.0.0.1:1/feed"), Error);
}

}  // namespace
}  // namespace velka::ingest
