#pragma once
// The pipes between this process and a child it starts, and the one loop
// that moves a child's input and both output streams at once. The child
// runner and the test harness's program runs share them. Each platform
// build provides its own pipe_*.cpp; this header is the seam.
#include <string>
#include <string_view>

namespace velka::platform {

// Both ends close-on-exec, so children started by other threads at the same
// moment never inherit a write end (which would keep end-of-file away).
// Throws SpawnError (child.h) when the pipe cannot be made.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_read();
  void close_write();
};

// Reads `out` and `err` into `out_text` and `err_text` until both reach end
// of file, closing each read end there, so a child writing much to either
// never blocks. With `in`, writes `input` to its write end meanwhile and
// closes it once all is written or the child stops reading (the caller
// ignores SIGPIPE then). Returns 0, or the errno of a failed wait for the
// pipes, which are then left as they are.
int pump_child_streams(Pipe* in, std::string_view input, Pipe& out, Pipe& err, std::string& out_text,
                       std::string& err_text);

}  // namespace velka::platform
