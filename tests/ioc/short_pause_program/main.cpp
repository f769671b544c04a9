// velka-ti whose enrichment pauses are announced on standard error and
// last a thousandth of what the run asks, so that program tests see where
// every pause falls and how long it is without waiting it out.
#include <chrono>
#include <iostream>
#include <thread>

#include "shared/core/sleeper.h"
#include "velka-ti/cli/entry.h"

namespace {

class ShortPauses final : public velka::Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds d) override {
    std::cerr << "(pause " << std::chrono::duration_cast<std::chrono::milliseconds>(d).count() << " ms)\n";
    std::this_thread::sleep_for(d / 1000);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ShortPauses pauses;
  return velka::cli::program_entry(argc, argv, pauses);
}
