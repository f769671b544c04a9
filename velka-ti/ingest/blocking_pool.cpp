#include "velka-ti/ingest/blocking_pool.h"

#include <utility>

namespace velka::ingest {

BlockingPool::BlockingPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
  } catch (...) {
    // Fewer workers than asked still serve every job; none at all would
    // leave every caller waiting, so that failure is passed on.
    if (workers_.empty()) throw;
  }
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::future<void> BlockingPool::submit(std::function<void(std::size_t worker)> job) {
  std::packaged_task<void(std::size_t)> task(std::move(job));
  std::future<void> done = task.get_future();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return done;
}

void BlockingPool::work(std::size_t worker) {
  for (;;) {
    std::packaged_task<void(std::size_t)> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task(worker);  // an exception of the job lands in its future
  }
}

}  // namespace velka::ingest
