/*
 * Starts programs with posix_spawnp and reduces how they ended to one number. run_child wires the
 * child to /dev/null and two pipes, starts it, closes its own write ends, pumps until both pipes
 * reach end of file, then reaps the child. While the pump runs, its tick hook carries out a
 * requested stop. open_with_desktop shares the start step but uses no pipes and reaps on a
 * detached thread.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/child.h"
#include "platform/child_parts.h"

extern char** environ;

namespace velka::platform {

namespace {

// The prefix includes the equals sign, so an extra LANG drops an inherited "LANG=de" but keeps
// "LANGUAGE=de".
std::vector<std::string> child_environment(const ChildRequest& request) {
  std::vector<std::string> env;
  std::string prefix;
  if (request.extra_env) prefix = request.extra_env->first + "=";
  for (char** e = environ; e && *e; ++e) {
    std::string_view line(*e);
    if (!prefix.empty() && line.substr(0, prefix.size()) == prefix) continue;
    env.emplace_back(line);
  }
  if (request.extra_env) env.push_back(prefix + request.extra_env->second);
  return env;
}

pid_t start(const ChildRequest& request, SpawnSetup& setup, std::vector<std::string> env) {
  std::vector<std::string> argv;
  argv.push_back(request.program);
  argv.insert(argv.end(), request.args.begin(), request.args.end());
  // These pointers reach into argv and env, so both must stay alive and unchanged until the spawn
  // returns.
  auto c_argv = c_strings(argv);
  auto c_env = c_strings(env);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, request.program.c_str(), &setup.actions, &setup.attr, c_argv.data(),
                        c_env.data());
  if (rc != 0) throw spawn_error(rc);
  return pid;
}

// Exit code 3 gives 3, death by SIGTERM (15) gives 143, and a wait that fails for good gives 137.
unsigned wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 128 + SIGKILL;
  }
  if (WIFEXITED(status)) return static_cast<unsigned>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128 + static_cast<unsigned>(WTERMSIG(status));
  return static_cast<unsigned>(status);
}

}  // namespace

ChildResult run_child(const ChildRequest& request) {
  if (request.program.empty()) throw spawn_error(ENOENT);
  Pipe out, err;
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 survive the exec, while the close-on-exec originals vanish with it.
  posix_spawn_file_actions_adddup2(&setup.actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.fd[1], 2);
  if (!request.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir.c_str());
  if (request.stop_requested) {
    // A group of its own, so that ending it also ends what it started.
    short flags = 0;
    // Setting flags replaces them all, so the signal flags from SpawnSetup are read first and
    // kept. Group 0 makes the child's pid its group id, which the negative pid in kill relies on.
    posix_spawnattr_getflags(&setup.attr, &flags);
    posix_spawnattr_setflags(&setup.attr, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  pid_t pid = start(request, setup, child_environment(request));
  // While this process held a write end, the pump would never see end of file.
  out.close_write();
  err.close_write();

  ChildResult result;
  PumpHooks hooks;
  hooks.on_output = request.on_output;
  std::optional<std::chrono::steady_clock::time_point> terminated;
  bool killed = false;
  // Moves one way: ask, SIGTERM, SIGKILL, then nothing. Once terminated is set, stop_requested is
  // not asked again.
  hooks.on_tick = [&] {
    if (!request.stop_requested || killed) return;
    if (!terminated) {
      if (!request.stop_requested()) return;
      ::kill(-pid, SIGTERM);
      terminated = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - *terminated >= std::chrono::seconds(3)) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
  };
  // Without hooks the pump sleeps until there is data instead of waking every 100 ms.
  const bool watched = request.on_output || request.stop_requested;
  // A failed wait for the pipes keeps what was read; the child is still reaped.
  pump_child_streams(nullptr, {}, out, err, result.out, result.err, watched ? &hooks : nullptr);
  result.status = wait_status(pid);
  return result;
}

void open_with_desktop(const std::string& target) {
  ChildRequest request{"xdg-open", {target}, {}, std::nullopt};
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = start(request, setup, child_environment(request));
  // The opener may live as long as the browser it starts; reap it aside.
  std::thread([pid] { wait_status(pid); }).detach();
}

}  // namespace velka::platform
