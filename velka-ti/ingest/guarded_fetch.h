#pragma once
// The guarded page fetch: pages of the guarded news host are fetched one
// request at a time across the whole process, first come first served,
// with a 10 s pause before each page and a bounded back-off on 429 and
// 503 answers. Other pages given to it get one plain request.
//
// Thread-safe: every feed task of the process may call it at once; they
// all queue on the same permit.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/http.h"
#include "shared/core/sleeper.h"
#include "velka-ti/ingest/semaphore.h"
#include "velka-ti/ingest/sites.h"

namespace velka::ingest {

inline constexpr std::chrono::seconds kGuardPause{10};
inline constexpr int kGuardMaxAttempts = 5;
inline constexpr std::uint64_t kGuardDefaultRetrySeconds = 5;
inline constexpr std::uint64_t kGuardMaxWaitSeconds = 60;

// The last two "."-separated labels of `host` joined by "." (empty labels
// count: "a.b." gives "b."); a host with fewer than two labels unchanged.
std::string base_domain(std::string_view host);

// The process-wide semaphore of `host`, created on first request with 1
// permit when `host` is `guarded_host` (and that is set), else 2. Entries
// live for the process; every caller gets the same semaphore.
std::shared_ptr<FairSemaphore> host_permit(std::string_view host,
                                           std::string_view guarded_host =
                                               kSiteHosts.guarded_news_host);

// The wait after the answer of attempt `attempt` (1-based): Retry-After
// seconds (parse_retry_after) or 5, times 2^(attempt-1), at most 60 s.
std::chrono::seconds guarded_retry_wait(const std::optional<std::string>& retry_after,
                                        int attempt);

// GETs `url` (an article page: at most kMaxArticlePageBytes) and returns a
// 200-299 response, or throws velka::Error: the URL parser's message for a
// URL that does not parse (before any request), the client's error for a
// transport failure, http::status_error with `url` ("HTTP 503 Service
// Unavailable for {url}") for any other status (after the retries for 429
// and 503). When the last two labels of the host are not the guarded news
// host, one plain request is made; otherwise the call queues for the
// host's single permit, pauses 10 s holding it, and makes up to 5
// attempts, waiting guarded_retry_wait after each 429 or 503 answer.
// Transport errors are not retried. The permit is released before return.
http::Response fetch_page_guarded(const http::Client& client, const std::string& url,
                                  Sleeper& sleeper = real_sleeper(),
                                  const SiteHosts& sites = kSiteHosts);

}  // namespace velka::ingest
