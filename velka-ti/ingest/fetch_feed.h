#pragma once
// Downloading and parsing one feed, as every feed task does it.
#include <string>

#include "shared/core/error.h"
#include "shared/core/http.h"
#include "velka-ti/ingest/feed.h"

namespace velka::ingest {

// GETs `feed_url` through `client` and parses the body bytes with the feed
// parser (format detected from the content, encoding from the response's
// Content-Type charset, byte-order mark, XML declaration or first bytes;
// relative entry links resolved against the URL the feed came from after
// redirects).
//
// Throws velka::Error: the client's transport error unchanged; the status
// error ("HTTP 404 Not Found for <url>") for a status outside
// 200-299; and for a body that is not a feed, "parse failed" with the
// parser's message as its cause. Thread-safe as far as `client` is.
Feed fetch_and_parse(const http::Client& client, const std::string& feed_url);

}  // namespace velka::ingest
