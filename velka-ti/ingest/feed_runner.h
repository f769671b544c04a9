#pragma once
// Feed runs: every feed of a list read by its own task, at most
// `concurrency` tasks at a time, started in list order, then the statistics
// of the last 14 days.
//
// `run_feed_ingest` is the run of `ingest` and `auto-export`;
// `run_feed_window_ingest` the run of `ingest-yesterday-only`. Both return
// only after every task has ended; failures of feeds and entries are
// printed by the tasks and never fail the run.
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/http.h"
#include "shared/core/sleeper.h"
#include "shared/core/time.h"
#include "velka-ti/ingest/feed_config.h"
#include "velka-ti/ingest/feed_task.h"
#include "velka-ti/ingest/line_stream.h"
#include "velka-ti/ingest/semaphore.h"
#include "velka-ti/ingest/sites.h"

namespace velka::ingest {

// The waits and site table of a run; tests pass their own.
struct FeedRunSeams {
  Sleeper* sleeper = &real_sleeper();
  const SiteHosts* sites = &kSiteHosts;
};

// Calls `body(feed_url, permit)` once per feed, each on a thread of its own,
// in list order: before each start it waits for one of `concurrency`
// permits (0 counts as 1), which `body` holds until it lets go of the
// permit. Returns when every call has ended. An exception escaping `body`
// ends only that feed: it is printed to `err` as
// "{prefix} task failed for {feed}: {message}" and the run goes on. Once
// `stop` (when given) has stopped, no further feed is started.
void run_feed_tasks(const std::vector<std::string>& feeds, std::size_t concurrency,
                    std::string_view prefix, LineSink& err,
                    const std::function<void(const std::string&, SemaphorePermit)>& body,
                    const RunStop* stop = nullptr);

// The run of `ingest`: fetch time taken once, one ingest_feed_all_task per
// feed, then open `db_path`, apply the schema and print show_stats(14 days,
// junk excluded) to `out`. Throws velka::Error for that final step, and
// for a full disk, which stops the run at once (no statistics then); what
// the tasks stored stays stored.
void run_feed_ingest(const std::string& db_path, const std::vector<std::string>& feeds,
                     std::size_t concurrency, std::shared_ptr<const http::Client> client,
                     const SourceMetaMap& source_meta, std::ostream& out, std::ostream& err,
                     const FeedRunSeams& seams = {});

// The run of `ingest-yesterday-only` with `now` as the run time: prints
// "[ingest] window UTC(yesterday) → UTC: {start} to {end}" (times as
// "2025-03-09 00:00:00 UTC"), runs one ingest_feed_window_task per feed with
// the yesterday_window of `now` and `now` as fetch time, then the same
// final step as run_feed_ingest.
void run_feed_window_ingest(const std::string& db_path, const std::vector<std::string>& feeds,
                            std::size_t concurrency, std::shared_ptr<const http::Client> client,
                            const SourceMetaMap& source_meta, timeutil::Instant now,
                            std::ostream& out, std::ostream& err, const FeedRunSeams& seams = {});

}  // namespace velka::ingest
