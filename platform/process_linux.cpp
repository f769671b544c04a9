/*
 * Finds the folder of the running executable through Linux's /proc link. The overload without
 * arguments runs the other one with current_exe and a string stream as the warning sink, then
 * decides whether that text reaches standard error.
 */
#include "platform/process.h"

#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "platform/os_text.h"
#include "shared/core/error.h"

namespace velka::platform {

std::filesystem::path current_exe() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error(ec.message());
  return exe;
}

std::optional<std::filesystem::path> program_dir(const std::function<std::filesystem::path()>& exe,
                                                 std::ostream& warnings) {
  std::string reason;
  try {
    const std::filesystem::path path = exe();
    // A root or empty path has no folder (std::filesystem calls "/" its own
    // parent).
    if (path.has_relative_path()) return path.parent_path();
    reason = "no folder in '" + display_path(path) + "'";
  } catch (const Error& e) {
    // Only Error becomes a warning and an empty result; any other exception from exe() passes
    // through to the caller.
    reason = e.message();
  }
  warnings << "warning: the program's folder is unknown: " << reason << '\n';
  return std::nullopt;
}

std::optional<std::filesystem::path> program_dir() {
  std::ostringstream warning;
  std::optional<std::filesystem::path> dir = program_dir(current_exe, warning);
  if (!dir) {
    static std::once_flag reported;
    // Later failures still build the text but drop it, also when threads race here.
    std::call_once(reported, [&] { std::cerr << warning.str(); });
  }
  return dir;
}

}  // namespace velka::platform
