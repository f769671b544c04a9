#pragma once
// The one seam for waiting: code that pauses (rate limits, Retry-After,
// back-off) takes a Sleeper, so tests substitute one that records the waits
// instead of spending them.
#include <chrono>

namespace velka {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Blocks the calling thread for `d` (nothing for zero or negative).
  // Implementations must be callable from many threads at once.
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};

// Sleeps for real (std::this_thread::sleep_for). One process-wide object.
Sleeper& real_sleeper();

}  // namespace velka
