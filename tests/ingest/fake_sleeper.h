#pragma once
// A Sleeper for tests: records every wait instead of spending it.
#include <chrono>
#include <mutex>
#include <vector>

#include "shared/core/sleeper.h"

namespace velka::ingest::testing {

class RecordingSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds d) override {
    std::lock_guard lock(mutex_);
    waits_.push_back(d);
  }
  std::vector<std::chrono::nanoseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> waits_;
};

}  // namespace velka::ingest::testing
