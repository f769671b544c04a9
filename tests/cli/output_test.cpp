// Standard output that cannot be written: the run reports the failed write
// and ends with status 1, never with a success or a signal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/support.h"

extern char** environ;

namespace velka::test {
namespace {

enum class Sink { DevFull, ClosedPipe };

// Runs the installed program with standard output on `sink` and standard
// error captured. SIGPIPE has its default action in the program, as it has
// when a shell starts it. The pipe's reading end is closed before the start,
// so every write to it fails.
ProgramRun run_into(const Installation& inst, const std::vector<std::string>& args, Sink sink) {
  int out_fd = -1;
  int pipe_fds[2] = {-1, -1};
  if (sink == Sink::DevFull) {
    out_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  } else {
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);
    out_fd = pipe_fds[1];
  }
  EXPECT_GE(out_fd, 0);
  const std::string err_path = (inst.root() / "stderr.txt").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, inst.work_dir().c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv{inst.exe().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = inst.environment();
  std::vector<char*> c_argv, c_env;
  for (std::string& a : argv) c_argv.push_back(a.data());
  for (std::string& e : env) c_env.push_back(e.data());
  c_argv.push_back(nullptr);
  c_env.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_fd);
  ProgramRun run;
  EXPECT_EQ(rc, 0);
  if (rc != 0) return run;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = read_file(err_path);
  return run;
}

TEST(StandardOutput, FailedWriteIsReportedWithStatus1) {
  const std::string failed = "Error: failed to write to standard output\n\nCaused by:\n    ";
  static const struct {
    std::vector<std::string> args;
    Sink sink;
    const char* cause;
  } cases[] = {
      {{"stats"}, Sink::DevFull, "No space left on device (os error 28)\n"},
      {{"stats"}, Sink::ClosedPipe, "Broken pipe (os error 32)\n"},
      {{"list"}, Sink::ClosedPipe, "Broken pipe (os error 32)\n"},
      {{"--version"}, Sink::DevFull, "No space left on device (os error 28)\n"},
      {{"--help"}, Sink::ClosedPipe, "Broken pipe (os error 32)\n"},
  };
  Installation inst;
  for (const auto& c : cases) {
    ProgramRun r = run_into(inst, c.args, c.sink);
    const std::string shown = c.args[0] + (c.sink == Sink::DevFull ? " > /dev/full" : " | closed pipe");
    EXPECT_EQ(r.exit_status, 1) << shown << "\n" << r.err;
    EXPECT_EQ(r.err, failed + c.cause) << shown;
  }
}

}  // namespace
}  // namespace velka::test
