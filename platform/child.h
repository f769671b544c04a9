#pragma once
// Running another program as a child: by argument list (no shell), standard
// input from /dev/null, both output streams captured. Each platform build
// provides its own child_*.cpp; this header is the seam.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/core/error.h"

namespace velka::platform {

struct ChildRequest {
  // A path, or a bare name looked up in PATH.
  std::string program;
  std::vector<std::string> args;  // without the program name
  // Empty: the parent's current directory.
  std::filesystem::path working_dir;
  // Added to (or replacing a variable of) the inherited environment.
  std::optional<std::pair<std::string, std::string>> extra_env;
  // Called on the calling thread with each piece of standard output
  // (stream 1) or standard error (stream 2) as it arrives; the result still
  // holds all of it.
  std::function<void(int stream, std::string_view piece)> on_output;
  // Asked at least every 100 ms while the child runs. Once it answers true
  // the child gets SIGTERM, and SIGKILL when it is still there 3 s later;
  // what it wrote until then is drained as usual.
  std::function<bool()> stop_requested;
};

struct ChildResult {
  // The exit code, or 128 + N when signal N ended the child.
  unsigned status = 0;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
};

// The child could not be started; message() is the system's text followed by
// " (os error N)".
class SpawnError : public Error {
 public:
  using Error::Error;
};

// Starts the child, drains both pipes at once (so a child writing much to
// either never blocks) and waits for it without a time limit. Throws
// SpawnError when it cannot be started (missing program, bad working folder).
ChildResult run_child(const ChildRequest& request);

// Hands `target` (a web address or a folder) to the desktop's opener
// (xdg-open) as one argument and returns without waiting for it. Throws
// SpawnError when the opener cannot be started.
void open_with_desktop(const std::string& target);

}  // namespace velka::platform
