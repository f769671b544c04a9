#pragma once
// One feed of a feed run: download and parse the feed, then turn every entry
// into an article row (page fetch, article text, upsert with indicators,
// CVE and malware-family tags, detection rules), on a database connection
// of the task's own.
//
// Two forms share the steps: the task of `ingest` and `auto-export`
// (messages "[ingest-all] ...") and the task of `ingest-yesterday-only`
// (messages "[ingest] ...", entries outside the day window skipped, and a
// second selector pass on the theme news host).
//
// A task prints its own failures and never throws for trouble with a feed,
// a page or the database: each ends at most the entry or the feed. The
// entries themselves go through ingest_entry (feed_entry.h).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "shared/core/http.h"
#include "shared/core/sleeper.h"
#include "shared/core/time.h"
#include "velka-ti/ingest/blocking_pool.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/ingest/feed_config.h"
#include "velka-ti/ingest/feed_entry.h"
#include "velka-ti/ingest/line_stream.h"
#include "velka-ti/ingest/semaphore.h"
#include "velka-ti/ingest/sites.h"

namespace velka::ingest {

// The first failure that ends a whole run, not only an entry (one for
// which stops_run holds). Tasks stop before their next entry, the runner starts no more tasks and
// then fails with it. Thread-safe.
class RunStop {
 public:
  // Keeps the first failure only.
  void stop(const Error& failure);
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }
  std::optional<Error> failure() const;

 private:
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  std::optional<Error> failure_;
};

// The previous UTC calendar day: start is inside, end is not.
struct FeedWindow {
  timeutil::Instant start;
  timeutil::Instant end;
  bool contains(timeutil::Instant t) const { return t >= start && t < end; }
};

// end = the UTC date of `now` at 00:00:00, start = end - 86400 s.
FeedWindow yesterday_window(timeutil::Instant now);

// The date a window is applied to: published, else updated, else nothing.
std::optional<timeutil::Instant> entry_date(const FeedEntry& entry);

// Everything one task owns.
struct FeedTask {
  std::string feed_url;
  std::string db_path;
  SemaphorePermit permit;
  std::shared_ptr<const http::Client> client;
  SourceMetaMap source_meta;      // the task's own copy
  timeutil::Instant fetched_at;   // first-seen time of new items
  // Set for the tasks of ingest-yesterday-only only.
  std::optional<FeedWindow> window;
};

// The CVE and malware-family tagging of the items a feed run stores, on
// workers of its own. Each worker keeps one connection to the run's
// database, opened at its first job as tag_item_in_db opens one (with the
// run's lock wait) but with the synchronous level the schema batch gives
// every other connection of the run (left at FULL, each tagging commit
// syncs the log to disk while it holds the write lock, and the feed tasks
// queue behind those syncs). A worker whose connection could not be opened
// tries again at its next job. Connections close when the object goes.
//
// A feed task keeps one job in flight: it waits for the job of one entry
// only before it hands off the next entry's and before it ends, so the
// tagging of an entry runs while the task fetches the next page instead of
// adding to the task's time. Jobs of one task never overlap.
class ItemTagging {
 public:
  ItemTagging(std::string db_path, std::size_t workers);

  // Queues the tagging of one item: the job replaces the item's tags. The
  // future gives the job's end, or the failure it threw. Thread-safe.
  std::future<void> submit(std::int64_t item_id);

 private:
  std::string db_path_;
  std::vector<std::optional<db::Connection>> connections_;  // per worker, used by it alone
  BlockingPool pool_;  // last: the workers end before their connections close
};

// What the tasks of one run share. All members are thread-safe.
struct FeedRunShared {
  ItemTagging& tagging;  // where the tagging jobs run
  LineSink& out;
  LineSink& err;
  Sleeper& sleeper;       // the 429 waits and the guard's pauses
  const SiteHosts& sites;
  RunStop& stop;
};

// The task of `ingest` and `auto-export`. Standard output gets
// "[rules] item_id={} added={}" per item that gained rules and the closing
// "[ingest-all] {source}"; standard error gets the failure lines
// ("[ingest-all] fetch_and_parse failed for {feed}: {error}",
// "[ingest-all] SQLite open failed for {db}: {error}", "[!] entry without
// link in {feed}", the page fetch lines, "[ingest-all] upsert failed: {}",
// "[rules] extraction failed item_id={}: {}"). Ignores `task.window`.
void ingest_feed_all_task(FeedTask task, FeedRunShared& shared);

// The task of `ingest-yesterday-only`: the same steps with the prefix
// "[ingest]" (rule failures read "[rules] extract failed item_id={}: {}"),
// entries whose entry_date is absent or outside `task.window` skipped
// without a message or request (a task without a window keeps every
// entry), and on the theme news host the selector text preferred whenever
// it is not blank.
void ingest_feed_window_task(FeedTask task, FeedRunShared& shared);

}  // namespace velka::ingest
