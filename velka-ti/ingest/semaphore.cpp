/*
 * Grants permits by ticket: acquire draws a number and sleeps until it is served, and
 * SemaphorePermit gives its permit back once, by dropping its pointer.
 */
#include "velka-ti/ingest/semaphore.h"

#include <utility>

namespace velka::ingest {

void FairSemaphore::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  cv_.wait(lock, [&] { return ticket == serving_ && available_ > 0; });
  --available_;
  ++serving_;
  // The next ticket may be able to go at once (more than one permit).
  cv_.notify_all();
}

void FairSemaphore::release() {
  {
    std::lock_guard lock(mutex_);
    ++available_;
  }
  // Waking a single waiter could pick one whose ticket is not up; it would sleep again and leave
  // the permit idle.
  cv_.notify_all();
}

std::size_t FairSemaphore::waiting() const {
  std::lock_guard lock(mutex_);
  // With 5 tickets drawn and 2 served, 3 callers wait.
  return static_cast<std::size_t>(next_ticket_ - serving_);
}

SemaphorePermit SemaphorePermit::acquire(std::shared_ptr<FairSemaphore> semaphore) {
  // Taken first, so a throw here leaves no permit to release.
  semaphore->acquire();
  SemaphorePermit permit;
  permit.semaphore_ = std::move(semaphore);
  return permit;
}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    release();
    semaphore_ = std::move(other.semaphore_);
  }
  return *this;
}

void SemaphorePermit::release() noexcept {
  if (semaphore_) {
    semaphore_->release();
    semaphore_.reset();
  }
}

}  // namespace velka::ingest
