#include "platform/process.h"

#include <system_error>

#include "shared/core/error.h"

namespace velka::platform {

std::filesystem::path current_exe() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error(ec.message());
  return exe;
}

}  // namespace velka::platform
