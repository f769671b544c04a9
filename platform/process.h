#pragma once
// Facts about the running process that the operating system reports.
// Each platform build provides its own process.cpp; this header is the seam.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>

namespace velka::platform {

// The path of the running executable as the system reports it (on Linux the
// target of /proc/self/exe). Throws velka::Error whose message is exactly the
// system's error text (e.g. "No such file or directory"), so callers can
// embed it in their own messages.
std::filesystem::path current_exe();

// The folder of the running executable, where the program's own files sit
// (config/, assets/, the key file); nothing when the system cannot say (no
// /proc) or the path has no folder. Callers then fall back (to the working
// folder, or to built-in data), so that lookup is reported here, once per
// process, on standard error:
// "warning: the program's folder is unknown: {reason}".
std::optional<std::filesystem::path> program_dir();

// The same with the executable's path taken from `exe` and the warning,
// every time, written to `warnings`.
std::optional<std::filesystem::path> program_dir(const std::function<std::filesystem::path()>& exe,
                                                 std::ostream& warnings);

}  // namespace velka::platform
