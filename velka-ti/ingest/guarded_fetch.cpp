/*
 * Fetches article pages and slows down requests to one guarded host. fetch_page_guarded reduces
 * the URL's host to its base domain; a match goes through the host's semaphore, a pause and a
 * retry loop, while other pages take one plain request with the same size cap.
 */
#include "velka-ti/ingest/guarded_fetch.h"

#include <map>
#include <utility>

#include "shared/core/error.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/page_fetch.h"

namespace velka::ingest {

namespace {

http::Response fetch_unguarded(const http::Client& client, const std::string& url) {
  http::Response r = client.get_capped(url, kMaxArticlePageBytes);
  if (!r.ok()) throw Error(http::status_error(r.status, url));
  return r;
}

}  // namespace

std::string base_domain(std::string_view host) {
  const std::size_t last = host.rfind('.');
  if (last == std::string_view::npos) return std::string(host);
  // A dot at index 0 has nothing before it, and last - 1 would wrap around. "news.site.example"
  // has its dots at 4 and 9 and gives "site.example".
  const std::size_t before = last == 0 ? std::string_view::npos : host.rfind('.', last - 1);
  if (before == std::string_view::npos) return std::string(host);
  return std::string(host.substr(before + 1));
}

std::shared_ptr<FairSemaphore> host_permit(std::string_view host, std::string_view guarded_host) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<FairSemaphore>, std::less<>> registry;
  // Covers both lookup and insertion, so two first callers for a host cannot create separate
  // semaphores.
  std::lock_guard lock(mutex);
  auto it = registry.find(host);
  if (it == registry.end()) {
    // The first call for a host fixes its count; a later call with another guarded_host does not
    // change it.
    const std::size_t permits = !guarded_host.empty() && host == guarded_host ? 1 : 2;
    it = registry.emplace(std::string(host), std::make_shared<FairSemaphore>(permits)).first;
  }
  return it->second;
}

std::chrono::seconds guarded_retry_wait(const std::optional<std::string>& retry_after,
                                        int attempt) {
  std::uint64_t r = kGuardDefaultRetrySeconds;
  if (retry_after) r = parse_retry_after(*retry_after).value_or(kGuardDefaultRetrySeconds);
  // r * 2^(attempt-1), saturating at the bound (so no overflow either).
  std::uint64_t wait = r;
  // With r = 5, attempts 1 to 5 give 5, 10, 20, 40 and 60, the last cut down from 80.
  for (int n = 1; n < attempt && wait <= kGuardMaxWaitSeconds; ++n) wait *= 2;
  if (wait > kGuardMaxWaitSeconds) wait = kGuardMaxWaitSeconds;
  return std::chrono::seconds(static_cast<std::int64_t>(wait));
}

http::Response fetch_page_guarded(const http::Client& client, const std::string& url,
                                  Sleeper& sleeper, const SiteHosts& sites) {
  const Url parsed = Url::parse(url);
  const std::string base = base_domain(parsed.host);
  if (sites.guarded_news_host.empty() || base != sites.guarded_news_host) {
    return fetch_unguarded(client, url);
  }
  // Held through the pause and the waits between attempts, so other callers for this host stay
  // queued meanwhile.
  SemaphorePermit permit = SemaphorePermit::acquire(host_permit(base, sites.guarded_news_host));
  sleeper.sleep_for(kGuardPause);
  for (int attempt = 1;; ++attempt) {
    // A transport error ends the call at once.
    http::Response r = client.get_capped(url, kMaxArticlePageBytes);
    if (r.ok()) return r;
    if (r.status != 429 && r.status != 503) throw Error(http::status_error(r.status, url));
    sleeper.sleep_for(guarded_retry_wait(r.header("retry-after"), attempt));
    if (attempt >= kGuardMaxAttempts) throw Error(http::status_error(r.status, url));
  }
}

}  // namespace velka::ingest
