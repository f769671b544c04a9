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
// a page or the database: each ends at most the entry or the feed.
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

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "shared/core/http.h"
#include "shared/core/sleeper.h"
#include "shared/core/time.h"
#include "velka-ti/ingest/blocking_pool.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/ingest/feed_config.h"
#include "velka-ti/ingest/line_stream.h"
#include "velka-ti/ingest/semaphore.h"
#include "velka-ti/ingest/sites.h"

namespace velka::ingest {

// The first failure that ends a whole run, not only an entry (the
// database's disk is full: every later write would fail the same way).
// Tasks stop before their next entry, the runner starts no more tasks and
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

// True for a failure that must end the whole run (see RunStop).
bool stops_run(const Error& failure);

// The schema batch on a connection of a feed command. A batch that another
// process keeps waiting past the busy time is left to that process (it
// runs the same batch); every other failure is thrown.
void apply_schema_unless_busy(db::Connection& conn);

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

// What the tasks of one run share. All members are thread-safe.
struct FeedRunShared {
  BlockingPool& tagging;  // where the tagging jobs run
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

// The steps in which the entry paths of the feed commands differ; see
// ingest_entry.
class EntrySteps {
 public:
  virtual ~EntrySteps() = default;
  // The page text of the entry's link, or nothing (after its line) to skip
  // the entry.
  virtual std::optional<std::string> page(const std::string& link) = 0;
  // The article text of the page, or nothing (after its line) to skip the
  // entry.
  virtual std::optional<std::string> text(const std::string& link, const std::string& page) = 0;
  // The entry is stored (or its link already was) as item `id`.
  virtual void stored(std::int64_t id, const std::string& text) = 0;
  // No row carries the link after the upsert.
  virtual void missing(const std::string& link) = 0;
  // The look-up of the link's row failed (never for a full disk).
  virtual void lookup_failed(const std::string& link, const Error& failure) = 0;
};

// What one entry of a feed is stored with.
struct EntryRun {
  db::Connection& conn;
  const std::string& feed_url;      // as the items' source_url, and in lines
  const std::string& source_name;
  const SourceMetaMap& source_meta;
  timeutil::Instant fetched_at;
  std::string_view upsert_failed;   // the start of the upsert-failure line
  std::ostream& err;
  EntrySteps& steps;
};

// One entry of a feed, the same for every feed command: link (entry_link;
// none prints "[!] entry without link in {feed}"), page, text (a page the
// HTML parser refuses prints "[!] parse failed: {link} -> {error}"), upsert_entry
// (a failure prints `upsert_failed` and the error, and the look-up still
// runs), the look-up of the item id by the link, then `stored`. Running out
// of memory on the entry prints "[!] out of memory, skipping: {link}".
// A failure for which stops_run holds is thrown, whatever step it hits.
void ingest_entry(EntryRun& run, const FeedEntry& entry);

// The CVE and malware-family tagging of one item, queued on `pool`: the job
// opens its own connection to `db_path` and replaces the item's tags. The
// future gives the job's end, or the failure it threw.
//
// A feed task keeps one such job in flight: it waits for the job of one
// entry only before it hands off the next entry's and before it ends, so
// the tagging of an entry runs while the task fetches the next page
// instead of adding to the task's time. Jobs of one task never overlap.
std::future<void> submit_item_tagging(BlockingPool& pool, const std::string& db_path,
                                      std::int64_t item_id);

}  // namespace velka::ingest
