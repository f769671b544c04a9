#pragma once
// A scoped environment variable, so tests can point the per-user key folder
// somewhere harmless, and the temporary folder to point it at.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/support.h"

namespace velka::testing {

// The shared temporary folder of the test helpers.
using TempDir = velka::test::TempDir;

// Sets (or with nullopt removes) a variable and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::optional<std::string>& value) { apply(value); }

 private:
  void apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace velka::testing
