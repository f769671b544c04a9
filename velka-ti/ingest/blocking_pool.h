#pragma once
// A fixed set of worker threads for blocking jobs that callers hand off and
// wait for (the CVE and malware-family tagging of stored feed entries), so
// that such work runs beside the feed tasks on threads of its own.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace velka::ingest {

class BlockingPool {
 public:
  // Starts `threads` workers (at least one; fewer when the system refuses
  // more threads, none being an error).
  explicit BlockingPool(std::size_t threads);
  // Runs every job already submitted, then joins the workers.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job`; jobs start in submission order. Each is called with the
  // number of the worker that runs it (below the `threads` asked for); a
  // worker runs one job at a time, so what jobs keep per worker needs no
  // lock. The future gives the job's completion, or the exception it
  // threw. Thread-safe.
  std::future<void> submit(std::function<void(std::size_t worker)> job);

 private:
  void work(std::size_t worker);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void(std::size_t)>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace velka::ingest
