#include "velka-ti/ingest/feed_runner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "shared/core/db.h"
#include "velka-ti/ingest/feed_task.h"
#include "velka-ti/store/report.h"
#include "velka-ti/store/schema.h"

namespace velka::ingest {

namespace {

// Each task has at most one tagging job in flight, and a job takes less
// time than the page fetch it overlaps, so half as many workers as tasks
// keep up; more would only add writers that queue on the database's lock
// and threads that compete for the processors.
constexpr std::size_t kMaxTagWorkers = 16;

std::size_t tag_workers(std::size_t concurrency) {
  return std::clamp<std::size_t>((concurrency + 1) / 2, 1, kMaxTagWorkers);
}

// The threads of the feed tasks that have been started and not yet joined.
// Finished ones are joined as the run goes, so a long list never keeps more
// than about `concurrency` threads around.
class TaskThreads {
 public:
  ~TaskThreads() { join_all(); }

  template <class Fn>
  void spawn(Fn fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([fn = std::move(fn), done]() mutable {
      fn();
      done->store(true, std::memory_order_release);
    });
    running_.push_back({std::move(thread), std::move(done)});
  }

  void join_finished() {
    auto finished = [](Running& r) {
      if (!r.done->load(std::memory_order_acquire)) return false;
      r.thread.join();
      return true;
    };
    running_.erase(std::remove_if(running_.begin(), running_.end(), finished), running_.end());
  }

  void join_all() {
    for (Running& r : running_) r.thread.join();
    running_.clear();
  }

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Running> running_;
};

std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

void report_task_failure(LineSink& err, std::string_view prefix, const std::string& feed,
                         std::exception_ptr failure) {
  err.write(std::string(prefix) + " task failed for " + feed + ": " + failure_text(failure) + "\n");
}

// The closing step of every feed run, on a connection of its own.
void print_closing_stats(const std::string& db_path, std::ostream& out) {
  db::Connection conn = store::open_database(db_path);
  store::apply_schema(conn);
  store::show_stats(conn, 14, false, out);
}

using TaskRoutine = void (*)(FeedTask, FeedRunShared&);

void run_feeds(TaskRoutine routine, std::string_view prefix, const std::string& db_path,
               const std::vector<std::string>& feeds, std::size_t concurrency,
               const std::shared_ptr<const http::Client>& client, const SourceMetaMap& source_meta,
               timeutil::Instant fetched_at, std::optional<FeedWindow> window, std::ostream& out,
               std::ostream& err, const FeedRunSeams& seams) {
  LineSink out_sink(out);
  LineSink err_sink(err);
  RunStop stop;
  {
    // Declared before the tasks start and destroyed after they all ended:
    // no tagging job outlives the run.
    ItemTagging tagging(db_path, tag_workers(concurrency));
    FeedRunShared shared{tagging, out_sink, err_sink, *seams.sleeper, *seams.sites, stop};
    run_feed_tasks(
        feeds, concurrency, prefix, err_sink,
        [&](const std::string& feed, SemaphorePermit permit) {
          routine(FeedTask{feed, db_path, std::move(permit), client, source_meta, fetched_at, window},
                  shared);
        },
        &stop);
  }
  if (std::optional<Error> failure = stop.failure()) throw *failure;
  print_closing_stats(db_path, out);
}

}  // namespace

void run_feed_tasks(const std::vector<std::string>& feeds, std::size_t concurrency,
                    std::string_view prefix, LineSink& err,
                    const std::function<void(const std::string&, SemaphorePermit)>& body,
                    const RunStop* stop) {
  // No more permits than feeds: every task can start at once either way.
  const std::size_t permits =
      std::clamp<std::size_t>(concurrency, 1, std::max<std::size_t>(feeds.size(), 1));
  auto semaphore = std::make_shared<FairSemaphore>(permits);

  TaskThreads threads;
  for (const std::string& feed : feeds) {
    SemaphorePermit permit = SemaphorePermit::acquire(semaphore);
    if (stop && stop->stopped()) break;
    threads.join_finished();
    try {
      threads.spawn([&body, &feed, &err, prefix, permit = std::move(permit)]() mutable {
        try {
          body(feed, std::move(permit));
        } catch (...) {
          report_task_failure(err, prefix, feed, std::current_exception());
        }
      });
    } catch (...) {
      // No thread for this feed (the permit went back with the closure).
      report_task_failure(err, prefix, feed, std::current_exception());
    }
  }
  threads.join_all();
}

void run_feed_ingest(const std::string& db_path, const std::vector<std::string>& feeds,
                     std::size_t concurrency, std::shared_ptr<const http::Client> client,
                     const SourceMetaMap& source_meta, std::ostream& out, std::ostream& err,
                     const FeedRunSeams& seams) {
  const timeutil::Instant fetched_at = timeutil::now();
  run_feeds(&ingest_feed_all_task, "[ingest-all]", db_path, feeds, concurrency, client,
            source_meta, fetched_at, std::nullopt, out, err, seams);
}

void run_feed_window_ingest(const std::string& db_path, const std::vector<std::string>& feeds,
                            std::size_t concurrency, std::shared_ptr<const http::Client> client,
                            const SourceMetaMap& source_meta, timeutil::Instant now,
                            std::ostream& out, std::ostream& err, const FeedRunSeams& seams) {
  const FeedWindow window = yesterday_window(now);
  const char* const kShown = "%Y-%m-%d %H:%M:%S UTC";
  out << "[ingest] window UTC(yesterday) \xE2\x86\x92 UTC: " << timeutil::format_utc(window.start, kShown)
      << " to " << timeutil::format_utc(window.end, kShown) << '\n';
  out.flush();
  run_feeds(&ingest_feed_window_task, "[ingest]", db_path, feeds, concurrency, client, source_meta,
            now, window, out, err, seams);
}

}  // namespace velka::ingest
