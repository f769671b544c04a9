#pragma once
// The parts of starting a child that the child runner and the test
// harness's program runs share: the spawn settings, the pipes, and the one
// loop that moves a child's input and both output streams at once. POSIX
// only; the portable seam is child.h.
#include <spawn.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child.h"

namespace velka::platform {

// The SpawnError for the system error `code`: its text and " (os error N)".
SpawnError spawn_error(int code);

// posix_spawn's file actions and attributes, made and destroyed together.
// The child starts with default signal handling and no blocked signals,
// whatever this process does with SIGPIPE and its masks.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The argv/envp form of `strings`: their data, then a null pointer. Valid
// while `strings` is unchanged.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// Both ends close-on-exec, so children started by other threads at the same
// moment never inherit a write end (which would keep end-of-file away).
// Throws SpawnError when the pipe cannot be made.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_read();
  void close_write();
};

// What a pump reports while it runs: each piece read (stream 1 or 2), and
// a tick at least every 100 ms.
struct PumpHooks {
  std::function<void(int stream, std::string_view piece)> on_output;
  std::function<void()> on_tick;
};

// Reads `out` and `err` into `out_text` and `err_text` until both reach end
// of file, closing each read end there, so a child writing much to either
// never blocks. With `in`, writes `input` to its write end meanwhile and
// closes it once all is written or the child stops reading (the caller
// ignores SIGPIPE then). Returns 0, or the errno of a failed wait for the
// pipes, which are then left as they are.
int pump_child_streams(Pipe* in, std::string_view input, Pipe& out, Pipe& err, std::string& out_text,
                       std::string& err_text, const PumpHooks* hooks = nullptr);

}  // namespace velka::platform
