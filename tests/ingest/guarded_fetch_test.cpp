/*
 * Checks how pages are fetched from a guarded host: a pause before the request, growing waits
 * after busy answers, and a permit that lets only one request run at a time. Most tests start a
 * local server, name "localhost" as the guarded host and count the requests that arrive. A
 * recording sleeper replaces real waiting, so the waits are compared as a list of durations. The
 * last two tests drive the semaphore and the per-host permits directly, with threads that have to
 * queue.
 */
#include "velka-ti/ingest/guarded_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared/core/error.h"
#include "tests/ingest/fake_sleeper.h"
#include "tests/support/support.h"

namespace velka::ingest {
namespace {

using std::chrono::nanoseconds;
using velka::test::error_of;
using std::chrono::seconds;

// The test server is reached as "localhost", whose base domain is the host
// itself, so it can play the guarded news host.
const SiteHosts kGuardLocal{.guarded_news_host = "localhost"};

// The host name must be the one in kGuardLocal, since the guard is chosen by host.
std::string local_url(const test::LocalServer& server, const std::string& path) {
  return "http://localhost:" + std::to_string(server.port()) + path;
}

TEST(BaseDomain, LastTwoLabels) {
  static const struct {
    const char* host;
    const char* want;
  } cases[] = {
      {"www.example.com", "example.com"}, {"a.b.example.com", "example.com"},
      {"example.com", "example.com"},     {"localhost", "localhost"},
      {"", ""},                           {"www.example.com.", "com."},
      {"192.168.10.20", "10.20"},         {".", "."},
      {"a..b", ".b"},
  };
  for (const auto& c : cases) EXPECT_EQ(base_domain(c.host), c.want) << c.host;
}

// The wait starts at 5 s, or at the header's value, doubles with each attempt and stops at 60: a
// header of 30 gives 30, then 60. Zero stays zero however often it doubles. A leading space or a
// date is not accepted as a number and falls back to 5, and values near the 64-bit limit must
// reach the cap without overflowing.
TEST(GuardedFetch, BackOffSequence) {
  static const struct {
    const char* retry_after;  // nullptr: none
    std::vector<long> want;   // seconds
  } cases[] = {
      {nullptr, {5, 10, 20, 40, 60}},
      {"30", {30, 60, 60, 60, 60}},
      {"0", {0, 0, 0, 0, 0}},
      {"120", {60, 60, 60, 60, 60}},
      {" 7", {5, 10, 20, 40, 60}},
      {"Wed, 21 Oct 2015 07:28:00 GMT", {5, 10, 20, 40, 60}},
      {"18446744073709551615", {60, 60, 60, 60, 60}},
      {"9223372036854775807", {60, 60, 60, 60, 60}},
  };
  for (const auto& c : cases) {
    std::optional<std::string> header;
    if (c.retry_after) header = c.retry_after;
    for (int n = 1; n <= 5; ++n) {
      EXPECT_EQ(guarded_retry_wait(header, n), seconds(c.want[n - 1]))
          << (c.retry_after ? c.retry_after : "(none)") << " attempt " << n;
    }
  }
}

// Five 503 answers give six waits: the first pause of 10 s, then one back-off after each answer. A
// Retry-After too large for 64 bits is ignored in favour of the default 5 s, while 86400 is read
// and capped at 60. Statuses other than 429 and 503 end the call at once.
TEST(GuardedFetch, RetriesBusyAnswersThenGivesUp) {
  static const struct {
    const char* name;
    std::vector<int> statuses;  // the last repeats
    const char* retry_after;
    std::vector<long> want_waits;  // seconds, the 10 s pause first
    int want_requests;
    const char* want_error;  // nullptr: success
  } cases[] = {
      {"five 503 without Retry-After", {503}, "", {10, 5, 10, 20, 40, 60}, 5,
       "HTTP 503 Service Unavailable for "},
      {"429 then 200", {429, 200}, "3", {10, 3}, 2, nullptr},
      {"huge Retry-After capped", {429, 200}, "99999999999999999999999", {10, 5}, 2, nullptr},
      {"large Retry-After capped", {503, 200}, "86400", {10, 60}, 2, nullptr},
      {"other status is not retried", {404}, "", {10}, 1, "HTTP 404 Not Found for "},
      {"unknown status", {599}, "", {10}, 1, "HTTP 599 <unknown status code> for "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LocalServer server;
    std::atomic<int> requests{0};
    server.server().Get("/p", [&](const httplib::Request&, httplib::Response& res) {
      // Uses the count before the increment as the index and stays on the last status once the
      // list runs out: {429, 200} answers 429 first and 200 from then on.
      std::size_t i = static_cast<std::size_t>(requests++);
      res.status = c.statuses[std::min(i, c.statuses.size() - 1)];
      // An empty string means that no header is sent.
      if (*c.retry_after) res.set_header("Retry-After", c.retry_after);
      res.set_content(res.status == 200 ? "article" : "busy", "text/html");
    });
    server.start();
    http::Client client;
    testing::RecordingSleeper sleeper;
    const std::string url = local_url(server, "/p");
    if (c.want_error) {
      EXPECT_EQ(error_of([&] { fetch_page_guarded(client, url, sleeper, kGuardLocal); }),
                c.want_error + url);
    } else {
      EXPECT_EQ(fetch_page_guarded(client, url, sleeper, kGuardLocal).body, "article");
    }
    std::vector<nanoseconds> want;
    for (long s : c.want_waits) want.push_back(seconds(s));
    EXPECT_EQ(sleeper.waits(), want);
    EXPECT_EQ(requests.load(), c.want_requests);
  }
}

TEST(GuardedFetch, ErrorsWithoutRetry) {
  http::Client client;
  testing::RecordingSleeper sleeper;
  // Nothing listens on port 1: the transport error ends the call after the
  // pause, without a second attempt.
  EXPECT_NE(error_of([&] { fetch_page_guarded(client, "http://localhost:1/", sleeper, kGuardLocal); }),
            "");
  // The single entry is the pause before the request; a retry would have added a back-off.
  EXPECT_EQ(sleeper.waits(), std::vector<nanoseconds>{seconds(10)});

  // A URL that does not parse fails before any request, permit or pause.
  testing::RecordingSleeper idle;
  // A separate sleeper is used because the first one already holds the 10 s pause.
  EXPECT_NE(error_of([&] { fetch_page_guarded(client, "http://[bad/", idle, kGuardLocal); }),
            "");
  EXPECT_TRUE(idle.waits().empty());
  EXPECT_EQ(host_permit("localhost", "localhost")->waiting(), 0u);
}

// A 503 would be retried on the guarded host. Here it must come back as an error after one
// request, with no pause.
TEST(GuardedFetch, OtherHostsGetOnePlainRequest) {
  test::LocalServer server;
  std::atomic<int> requests{0};
  server.server().Get("/p", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.status = 503;
  });
  server.start();
  http::Client client;
  testing::RecordingSleeper sleeper;
  const std::string url = server.url("/p");
  const SiteHosts other{.guarded_news_host = "guarded.test"};
  EXPECT_EQ(error_of([&] { fetch_page_guarded(client, url, sleeper, other); }),
            "HTTP 503 Service Unavailable for " + url);
  EXPECT_EQ(requests.load(), 1);
  EXPECT_TRUE(sleeper.waits().empty());
  // An unset role guards nothing, not even hosts without a base domain.
  EXPECT_EQ(error_of([&] { fetch_page_guarded(client, url, sleeper, SiteHosts{}); }),
            "HTTP 503 Service Unavailable for " + url);
  EXPECT_EQ(requests.load(), 2);
  EXPECT_TRUE(sleeper.waits().empty());
}

// Eight threads make two calls each, and the handler records the highest number of requests it
// ever saw at once. Serving them one by one has to hold across retries as well as first attempts.
TEST(GuardedFetch, OneRequestInFlightAcrossThreads) {
  test::LocalServer server;
  std::atomic<int> in_flight{0};
  std::atomic<int> max_in_flight{0};
  std::atomic<int> requests{0};
  server.server().Get("/p", [&](const httplib::Request&, httplib::Response& res) {
    int now = ++in_flight;
    int seen = max_in_flight.load();
    while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {
    }
    // Long enough that overlapping requests would be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // Every third request is told to come back, so waits happen too.
    res.status = (++requests % 3 == 0) ? 429 : 200;
    res.set_header("Retry-After", "0");
    // Counted down before the answer leaves the handler, so the next permitted request cannot
    // appear to overlap this one.
    --in_flight;
  });
  server.start();
  http::Client client;
  testing::RecordingSleeper sleeper;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2; ++i) {
        if (fetch_page_guarded(client, local_url(server, "/p"), sleeper, kGuardLocal).ok()) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 16);
  EXPECT_EQ(max_in_flight.load(), 1);
  // With every third request refused, 16 successes take at least 23 requests, so a count above 16
  // proves that retries took part.
  EXPECT_GT(requests.load(), 16);
}

// The main thread holds the only permit while four threads queue in a known order. Its release
// starts a chain in which each thread passes the permit to the next.
TEST(FairSemaphore, ServesWaitersInArrivalOrder) {
  FairSemaphore sem(1);
  sem.acquire();
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      sem.acquire();
      {
        std::lock_guard lock(order_mutex);
        // Recorded while the permit is still held, so the list shows the order in which permits
        // were granted.
        order.push_back(i);
      }
      sem.release();
    });
    // Let thread i queue before the next one starts.
    while (sem.waiting() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  sem.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(sem.waiting(), 0u);
}

// The host names appear in no other test here, so their permits start out unused.
TEST(HostPermit, OnePermitForTheGuardedHostTwoForOthers) {
  auto guarded = host_permit("permit-guarded.test", "permit-guarded.test");
  // Both calls must return the same object; separate permits would not hold callers back from each
  // other.
  EXPECT_EQ(guarded, host_permit("permit-guarded.test", "permit-guarded.test"));
  auto other = host_permit("permit-other.test", "permit-guarded.test");
  // Two permits: a second acquire does not block.
  other->acquire();
  // This would block forever if other hosts had only one permit.
  other->acquire();
  other->release();
  other->release();
  guarded->acquire();
  std::atomic<bool> got{false};
  std::thread t([&] {
    guarded->acquire();
    got = true;
    guarded->release();
  });
  while (guarded->waiting() == 0) std::this_thread::yield();
  // Checked only once the thread is known to be queued, so the result does not depend on timing.
  EXPECT_FALSE(got.load());
  guarded->release();
  t.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace velka::ingest
