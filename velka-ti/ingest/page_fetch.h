#pragma once
// Article pages of feed entries: the plain page fetch (one retry after
// HTTP 429), the choice of article text between the selector extractor
// and the main-text routine, and the routing decisions a feed task makes
// per feed and per entry.
//
// Everything here is thread-safe: many feed tasks call it at once.
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/http.h"
#include "shared/core/sleeper.h"
#include "velka-ti/ingest/sites.h"

namespace velka::ingest {

// Article pages larger than this fail their fetch (feeds and API answers
// keep the client's own, larger limit): a page that size already costs the
// HTML parser many times its size in memory.
inline constexpr std::size_t kMaxArticlePageBytes = std::size_t{16} << 20;

// The wait before the retry when the server names none we can read.
inline constexpr std::chrono::nanoseconds kDefaultRetryWait = std::chrono::milliseconds(1200);
// A server's Retry-After is honoured up to this; larger values wait this
// long, so no answer can stall a feed task for good.
inline constexpr std::chrono::seconds kMaxRetryAfter{300};
// Selector text with fewer words falls back to the main-text routine.
inline constexpr std::size_t kMinSelectorWords = 60;

// A Retry-After value read as delta-seconds: only tab and visible ASCII
// bytes (0x20-0x7E) allowed, then one optional "+" and decimal digits that
// fit 64 bits, nothing else (no blanks, no date form). Nothing otherwise.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// The wait before retrying a 429 answer: its Retry-After seconds (at most
// kMaxRetryAfter), else kDefaultRetryWait; never more than `cap` when that
// is positive (the request time limit of the command, so that no server
// holds a task longer than a request may take).
std::chrono::nanoseconds plain_retry_wait(const std::optional<std::string>& retry_after,
                                          std::chrono::nanoseconds cap = {});

// The failure lines of one article-page GET.
struct PageFetchLines {
  std::string_view fetch_failed;  // followed by "{link} -> {error}"
  std::string_view bad_status;    // followed by "{link} -> {status}"
  std::string_view read_failed;   // followed by "{link} -> {error}"
};
inline constexpr PageFetchLines kPageLines{"[!] fetch failed: ", "[!] bad status: ",
                                           "[!] read body failed: "};
inline constexpr PageFetchLines kRetryPageLines{"[!] fetch failed after retry: ",
                                                "[!] bad status after retry: ",
                                                "[!] read body after retry failed: "};

// How a bad status is shown: "404 Not Found", or the client's status error
// "HTTP 404 Not Found for {url}".
enum class StatusShown { Code, Error };

// One GET of the article page `link` (at most kMaxArticlePageBytes); the
// response, whatever its status, or nothing after the fetch-failed line on
// `err`. Only http/https links are ever requested.
std::optional<http::Response> send_page_get(const http::Client& client, const std::string& link,
                                            std::ostream& err, const PageFetchLines& lines);

// The text of a page response (charset of its Content-Type, UTF-8 by
// default), or nothing after the bad-status or read-failed line on `err`.
std::optional<std::string> read_page(const http::Response& response, const std::string& link,
                                     std::ostream& err, const PageFetchLines& lines,
                                     StatusShown shown);

// GETs `link` and returns the page as UTF-8 text, or "" after printing the
// failure to `err` (kPageLines, the status as "404 Not Found"). A 429 answer
// is retried once after plain_retry_wait (through `sleeper`, capped at the
// client's time limit), its failures printed with kRetryPageLines and the
// status as the client's status error. Never throws for network or server
// trouble.
std::string fetch_page_plain(const http::Client& client, const std::string& link,
                             std::ostream& err, Sleeper& sleeper = real_sleeper());

// The article text of a page: the selector text (by the link's domain
// host) when it has at least 60 words, else the main-text routine's
// result, whatever it yields. A link that does not parse as a URL goes to
// the main-text routine first, with the same 60-word rule.
std::string select_article_text(std::string_view link, std::string_view page_text,
                                const SiteHosts& sites = kSiteHosts);

// The fixed source name of the magazine host's feeds.
std::string known_publisher_name();

// The source name stored with a feed's items: the feed title when there is
// one (even empty), else the feed URL. A name starting with "http" that
// parses as a URL (or, failing that, whose feed URL parses) on a host
// ending with the magazine host becomes known_publisher_name().
std::string feed_source_name(const std::optional<std::string>& feed_title,
                             const std::string& feed_url, const SiteHosts& sites = kSiteHosts);

// True when `link` parses as a URL whose host ends with the guarded news
// host: the page then goes through fetch_page_guarded instead of the plain
// fetch. False when the role is unset.
bool routes_to_guarded_fetch(std::string_view link, const SiteHosts& sites = kSiteHosts);

// True when `link` parses as a URL whose domain host ends with the vendor
// blog domain: the text is then re-extracted by extract_page.
bool routes_to_vendor_extraction(std::string_view link, const SiteHosts& sites = kSiteHosts);

}  // namespace velka::ingest
