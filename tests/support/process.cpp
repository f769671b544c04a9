// Running a child program with pipes on all three standard streams.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/child_parts.h"
#include "tests/support/support.h"

namespace velka::test {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

using platform::Pipe;

pid_t spawn(const std::filesystem::path& program, std::vector<std::string> argv,
            std::vector<std::string> env, const std::filesystem::path& working_dir,
            Pipe& in, Pipe& out, Pipe& err) {
  // The test process ignores SIGPIPE (see run_process); the setup gives the
  // child the default.
  platform::SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.fd[1], 2);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir.c_str());

  argv.insert(argv.begin(), program.string());
  auto c_argv = platform::c_strings(argv);
  auto c_env = platform::c_strings(env);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, c_argv.data(), c_env.data());
  if (rc != 0) {
    errno = rc;
    fail("cannot start " + program.string());
  }
  return pid;
}

}  // namespace

ProgramRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env,
                       const std::filesystem::path& working_dir, const std::string& stdin_text) {
  // A child that exits before reading all of its input must not kill the
  // test with SIGPIPE; the failed write is handled instead.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { signal(SIGPIPE, SIG_IGN); });

  Pipe in, out, err;
  pid_t pid = spawn(program, args, env, working_dir, in, out, err);
  in.close_read();
  out.close_write();
  err.close_write();

  ProgramRun run;
  if (const int rc = platform::pump_child_streams(&in, stdin_text, out, err, run.out, run.err); rc != 0) {
    errno = rc;
    fail("poll");
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  run.peak_rss_kib = usage.ru_maxrss;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.exit_status = 128 + WTERMSIG(status);
  return run;
}

}  // namespace velka::test
