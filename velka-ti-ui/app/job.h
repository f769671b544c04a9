#pragma once
// Work of the window that runs on a thread of its own: a reload, a search,
// a console run. A Job<T> is started on the window thread, runs `work` on a
// new detached thread and hands back exactly one T over a one-message
// channel, which the owner takes when it polls. Starting again while one
// runs replaces the receiver, so the newest start's result is the one taken
// and an older one is dropped unseen. While it runs, the work may report
// its output (the lines of a console child), which gives the job's
// progress, and may be asked to stop.
//
// Thread-safety: a Job is used by the window thread only; the work runs on
// its own thread and shares with it only the channel and the output feed.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "shared/core/error.h"
#include "velka-ti-ui/app/channel.h"

namespace velka::ui {

// Names what a line of a job's output is about (a feed, an indicator), or
// nothing; the progress counts the distinct names.
using UnitOfLine = std::optional<std::string> (*)(std::string_view line);

// What a job has reported so far.
struct JobProgress {
  // From the newest line that says "<n> of <N>".
  std::optional<std::pair<std::uint64_t, std::uint64_t>> fraction;
  std::size_t units = 0;   // distinct units its lines named
  std::string last_line;   // the newest non-blank line
  bool operator==(const JobProgress&) const = default;
};

// "<n> of <N>" in `line` (the last such pair), with n <= N.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fraction_in_line(std::string_view line);

namespace detail {

// The output a running job shares with the window thread.
class JobFeed {
 public:
  explicit JobFeed(UnitOfLine unit_of) : unit_of_(unit_of) {}
  void output(int stream, std::string_view piece);
  JobProgress progress() const;
  void request_stop() { stop_.store(true); }
  bool stop_requested() const { return stop_.load(); }

 private:
  void line(std::string_view text);

  mutable std::mutex mutex_;
  std::atomic<bool> stop_{false};
  UnitOfLine unit_of_;
  std::string partial_[2];  // the unfinished line of each stream
  std::set<std::string> units_;
  JobProgress progress_;
};

// Wakes the window after a job finished (the program sets it; none in tests).
void wake_window();

}  // namespace detail

// Sets what wakes an idle window when a job has finished; called from any
// thread, so it must be safe to call there (the toolkit's empty event).
void set_window_waker(void (*wake)());

// What the work of a job sees: where its output goes and whether it should
// stop.
class JobContext {
 public:
  JobContext() : feed_(std::make_shared<detail::JobFeed>(nullptr)) {}
  explicit JobContext(std::shared_ptr<detail::JobFeed> feed) : feed_(std::move(feed)) {}
  // A piece of a child's standard output (1) or standard error (2).
  void output(int stream, std::string_view piece) { feed_->output(stream, piece); }
  bool stop_requested() const { return feed_->stop_requested(); }

 private:
  std::shared_ptr<detail::JobFeed> feed_;
};

// A finished job, as its owner takes it.
template <class T>
struct JobDone {
  std::optional<T> result;  // absent when the work ended without one
  std::string failure;      // then why: "<what> disconnected", and the cause when known
  bool cancelled = false;   // Cancel was asked while it ran
};

template <class T>
class Job {
 public:
  // `disconnected` words a work that ended without a result ("Ingest worker
  // disconnected"); the cause follows it when the work threw.
  explicit Job(std::string disconnected, UnitOfLine unit_of = nullptr)
      : disconnected_(std::move(disconnected)), unit_of_(unit_of) {}

  // Runs `work` (callable as work(JobContext&) or work()) on a new thread.
  // A job still running goes on unseen. When no thread can be made the
  // program stops, as it cannot go on without its workers.
  template <class Work>
  void start(Work work) {
    auto feed = std::make_shared<detail::JobFeed>(unit_of_);
    auto [tx, rx] = make_channel<Message>();
    try {
      std::thread([tx = std::move(tx), work = std::move(work), feed, what = disconnected_]() mutable {
        Message message;
        try {
          JobContext context(feed);
          if constexpr (std::is_invocable_v<Work&, JobContext&>) message.result.emplace(work(context));
          else message.result.emplace(work());
        } catch (const Error& e) {
          message.failure = what + ": " + e.one_line();
        } catch (const std::exception& e) {
          message.failure = what + ": " + e.what();
        } catch (...) {
          message.failure = what + ": unknown error";
        }
        tx.send(std::move(message));
        detail::wake_window();
      }).detach();
    } catch (const std::system_error&) {
      std::fputs("failed to spawn thread\n", stderr);
      std::abort();
    }
    rx_.emplace(std::move(rx));
    feed_ = std::move(feed);
  }

  bool running() const { return rx_.has_value(); }

  // The result of the newest start once it is there; at most once.
  std::optional<JobDone<T>> take() {
    if (!rx_) return std::nullopt;
    Message message;
    Poll p = rx_->try_take(message);
    if (p == Poll::Empty) return std::nullopt;
    const bool cancelled = feed_ && feed_->stop_requested();
    rx_.reset();
    if (p == Poll::Ended) return JobDone<T>{std::nullopt, disconnected_, cancelled};
    return JobDone<T>{std::move(message.result), std::move(message.failure), cancelled};
  }

  // Asks the running work to stop (a console child is ended); its result
  // still comes, marked cancelled.
  void cancel() {
    if (rx_ && feed_) feed_->request_stop();
  }
  bool cancelling() const { return rx_ && feed_ && feed_->stop_requested(); }

  // Drops the running job: its result will not be taken.
  void forget() { rx_.reset(); }

  // What the newest start has reported so far.
  JobProgress progress() const { return feed_ ? feed_->progress() : JobProgress{}; }

 private:
  struct Message {
    std::optional<T> result;
    std::string failure;
  };

  std::string disconnected_;
  UnitOfLine unit_of_;
  std::optional<Receiver<Message>> rx_;
  std::shared_ptr<detail::JobFeed> feed_;
};

}  // namespace velka::ui
