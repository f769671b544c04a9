/*
 * Fetches an article page, picks its text and decides from links and feed data how an entry is
 * handled. A fetch runs send_page_get and then read_page; each turns an Error into one line on the
 * caller's stream and an empty optional, which fetch_page_plain flattens to an empty string. The
 * page text can then go through select_article_text. The remaining functions work from their
 * arguments alone, and the file keeps no state between calls.
 */
#include "velka-ti/ingest/page_fetch.h"

#include <ostream>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/selector_text.h"
#include "velka-ti/summarizer/main_text.h"

namespace velka::ingest {

namespace {

// An unset role (empty suffix) matches no host.
bool host_ends_with(std::string_view host, std::string_view role) {
  // Every string ends with the empty string, so without the first test an unset role would match
  // all hosts.
  return !role.empty() && host.ends_with(role);
}

}  // namespace

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  // "+5" reads as 5, while "+" alone is left empty and yields nothing, as does "++5" at its second
  // sign.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. With n at
    // 1844674407370955161, a digit of 5 still fits and gives UINT64_MAX; a 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::chrono::nanoseconds plain_retry_wait(const std::optional<std::string>& retry_after,
                                          std::chrono::nanoseconds cap) {
  std::optional<std::uint64_t> seconds;
  if (retry_after) seconds = parse_retry_after(*retry_after);
  std::chrono::nanoseconds wait = kDefaultRetryWait;
  if (seconds) {
    const auto most = static_cast<std::uint64_t>(kMaxRetryAfter.count());
    // The limit is applied while the value is still unsigned: a huge count cast first could turn
    // negative or overflow as nanoseconds. "900" becomes 300 s, and "0" means no wait.
    wait = std::chrono::seconds(static_cast<std::int64_t>(*seconds < most ? *seconds : most));
  }
  // The cap also shortens the default wait; the zero default of `cap` leaves the wait as it is.
  if (cap.count() > 0 && wait > cap) wait = cap;
  return wait;
}

std::optional<http::Response> send_page_get(const http::Client& client, const std::string& link,
                                            std::ostream& err, const PageFetchLines& lines) {
  try {
    return client.get_capped(link, kMaxArticlePageBytes);
  } catch (const Error& e) {
    err << lines.fetch_failed << link << " -> " << e.message() << '\n';
    return std::nullopt;
  }
}

std::optional<std::string> read_page(const http::Response& response, const std::string& link,
                                     std::ostream& err, const PageFetchLines& lines,
                                     StatusShown shown) {
  if (!response.ok()) {
    err << lines.bad_status << link << " -> "
        << (shown == StatusShown::Code ? response.status_text()
                                       : http::status_error(response.status, response.url))
        << '\n';
    return std::nullopt;
  }
  try {
    return response.text();
  } catch (const Error& e) {
    err << lines.read_failed << link << " -> " << e.message() << '\n';
    return std::nullopt;
  }
}

std::string fetch_page_plain(const http::Client& client, const std::string& link,
                             std::ostream& err, Sleeper& sleeper) {
  std::optional<http::Response> r = send_page_get(client, link, err, kPageLines);
  if (!r) return {};
  if (r->status == 429) {
    sleeper.sleep_for(plain_retry_wait(r->header("retry-after"), client.options().timeout));
    // This second answer is final: another 429 is reported by read_page as a bad status, not
    // retried.
    r = send_page_get(client, link, err, kRetryPageLines);
    if (!r) return {};
    return read_page(*r, link, err, kRetryPageLines, StatusShown::Error).value_or("");
  }
  return read_page(*r, link, err, kPageLines, StatusShown::Code).value_or("");
}

std::string select_article_text(std::string_view link, std::string_view page_text,
                                const SiteHosts& sites) {
  std::string text;
  if (auto url = Url::try_parse(link)) {
    std::optional<std::string_view> domain;
    // A URL without a domain still goes to the selectors, with `domain` left empty.
    if (url->domain) domain = *url->domain;
    text = extract_by_selectors(domain, page_text, sites);
  } else {
    text = summarizer::extract_main_text(page_text);
  }
  if (text::count_words(text) < kMinSelectorWords) return summarizer::extract_main_text(page_text);
  return text;
}

std::string known_publisher_name() { return "Infosecurity Magazine"; }

std::string feed_source_name(const std::optional<std::string>& feed_title,
                             const std::string& feed_url, const SiteHosts& sites) {
  std::string name = feed_title ? *feed_title : feed_url;
  // A title shorter than four characters, or an empty one, compares unequal and is returned
  // unchanged.
  if (name.compare(0, 4, "http") != 0) return name;
  std::optional<Url> url = Url::try_parse(name);
  // A title such as "http news" passes the prefix test without being a URL, so the feed's own
  // address decides instead.
  if (!url) url = Url::try_parse(feed_url);
  if (url && !url->host.empty() && host_ends_with(url->host, sites.magazine_host)) {
    return known_publisher_name();
  }
  return name;
}

bool routes_to_guarded_fetch(std::string_view link, const SiteHosts& sites) {
  std::optional<Url> url = Url::try_parse(link);
  return url && host_ends_with(url->host, sites.guarded_news_host);
}

bool routes_to_vendor_extraction(std::string_view link, const SiteHosts& sites) {
  std::optional<Url> url = Url::try_parse(link);
  // The domain is optional even in a parsed URL, so it must be checked before it is dereferenced
  // below.
  if (!url || !url->domain) return false;
  return is_vendor_blog_host(*url->domain, sites);
}

}  // namespace velka::ingest
