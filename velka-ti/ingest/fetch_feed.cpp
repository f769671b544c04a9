#include "velka-ti/ingest/fetch_feed.h"

#include "shared/core/error.h"

namespace velka::ingest {

Feed fetch_and_parse(const http::Client& client, const std::string& feed_url) {
  http::Response response = client.get(feed_url);
  response.check_status();
  try {
    return parse_feed(response.body, response.content_type, response.url);
  } catch (const Error& e) {
    // Feed runs print only the outer message; the parser's detail stays in
    // the chain for anyone who reports the whole error.
    throw Error::wrap("parse failed", e);
  }
}

}  // namespace velka::ingest
