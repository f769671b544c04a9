/*
 * Supplies the pieces around a spawn: signal settings, null-terminated string arrays, self-closing
 * pipes and the poll loop that feeds and drains a child. A descriptor of -1 marks a closed pipe
 * end throughout: the close methods set it, poll skips it, and the loop ends once both read ends
 * have it.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_parts.h"
#include "shared/core/file.h"

namespace velka::platform {

SpawnError spawn_error(int code) {
  return SpawnError(os_error_text(code));
}

SpawnSetup::SpawnSetup() {
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  // An ignored signal and the signal mask both pass through exec, so they are reset here. Each
  // setting counts only with its flag, set below.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
}

// For {"ls", "-l"} this gives three pointers, the last one null.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

Pipe::Pipe() {
  if (pipe2(fd, O_CLOEXEC) != 0) throw spawn_error(errno);
}

Pipe::~Pipe() {
  close_read();
  close_write();
}

void Pipe::close_read() {
  if (fd[0] >= 0) ::close(fd[0]);
  fd[0] = -1;
}

void Pipe::close_write() {
  if (fd[1] >= 0) ::close(fd[1]);
  fd[1] = -1;
}

int pump_child_streams(Pipe* in, std::string_view input, Pipe& out, Pipe& err, std::string& out_text,
                       std::string& err_text, const PumpHooks* hooks) {
  std::size_t written = 0;
  if (in) {
    if (input.empty()) in->close_write();
    else fcntl(in->fd[1], F_SETFL, O_NONBLOCK);
  }
  Pipe* sources[2] = {&out, &err};
  std::string* sinks[2] = {&out_text, &err_text};
  char buffer[65536];
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in ? in->fd[1] : -1, POLLOUT, 0}};
    const int ready = poll(fds, 3, hooks ? 100 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Runs after timeouts and after ready polls alike, so a child that writes without pause cannot
    // hold off the tick.
    if (hooks && hooks->on_tick) hooks->on_tick();
    if (ready == 0) continue;
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      ssize_t n = ::write(in->fd[1], input.data() + written, input.size() - written);
      // A write may take only part: of 100000 bytes, 65536 taken leaves 34464 for later passes.
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();  // the child closed its input
      if (written == input.size()) in->close_write();
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup can arrive without POLLIN; the read then returns what is left, or 0, which closes
      // the end.
      if (sources[i]->fd[0] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(sources[i]->fd[0], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        // The piece points into the shared buffer, so it is valid only during the call.
        if (hooks && hooks->on_output) hooks->on_output(i + 1, std::string_view(buffer, static_cast<std::size_t>(n)));
      }
      else if (n == 0 || errno != EINTR) sources[i]->close_read();
    }
  }
  return 0;
}

}  // namespace velka::platform
