#pragma once
// The counting semaphore of ingestion and its permit: feed runs bound their
// tasks with one, the guarded fetch queues the pages of one host on one.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velka::ingest {

// A counting semaphore that grants permits strictly in arrival order (a
// ticket queue): a later caller never overtakes an earlier waiter.
class FairSemaphore {
 public:
  explicit FairSemaphore(std::size_t permits) : available_(permits) {}
  FairSemaphore(const FairSemaphore&) = delete;
  FairSemaphore& operator=(const FairSemaphore&) = delete;

  // Blocks until this caller is first in line and a permit is free.
  void acquire();
  void release();
  // Callers blocked in acquire() right now (for diagnostics and tests).
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t available_;
  std::uint64_t next_ticket_ = 0;  // handed to the next caller of acquire
  std::uint64_t serving_ = 0;      // the ticket allowed to take a permit next
};

// One permit of a shared semaphore, released when the permit is destroyed
// (on every path out of its holder) or moved over. Move-only; an empty
// permit holds nothing.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  // Blocks until `semaphore` has a permit for this caller and takes it.
  static SemaphorePermit acquire(std::shared_ptr<FairSemaphore> semaphore);

  SemaphorePermit(SemaphorePermit&& other) noexcept = default;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  bool held() const { return semaphore_ != nullptr; }

 private:
  void release() noexcept;
  std::shared_ptr<FairSemaphore> semaphore_;
};

}  // namespace velka::ingest
