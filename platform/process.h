#pragma once
// Facts about the running process that the operating system reports.
// Each platform build provides its own process.cpp; this header is the seam.
#include <filesystem>

namespace velka::platform {

// The path of the running executable as the system reports it (on Linux the
// target of /proc/self/exe). Throws velka::Error whose message is exactly the
// system's error text (e.g. "No such file or directory"), so callers can
// embed it in their own messages.
std::filesystem::path current_exe();

}  // namespace velka::platform
