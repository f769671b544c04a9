#include "shared/core/sleeper.h"

#include <thread>

namespace velka {

namespace {

class RealSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds d) override {
    if (d > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(d);
  }
};

}  // namespace

Sleeper& real_sleeper() {
  static RealSleeper sleeper;
  return sleeper;
}

}  // namespace velka
