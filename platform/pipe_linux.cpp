/*
 * Makes close-on-exec pipes and runs the poll loop that feeds a child's input while draining both
 * its outputs. Closing an end sets it to -1, which makes a second close harmless, takes it out of
 * the poll and finally ends the loop.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/child.h"
#include "platform/pipe.h"

namespace velka::platform {

Pipe::Pipe() {
  if (pipe2(fd, O_CLOEXEC) != 0) {
    // Saved first, since building the message may change errno. Code 24 reads "Too many open files
    // (os error 24)".
    const int code = errno;
    throw SpawnError(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
  }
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
                       std::string& err_text) {
  std::size_t written = 0;
  if (in) {
    if (input.empty()) in->close_write();
    else fcntl(in->fd[1], F_SETFL, O_NONBLOCK);
  }
  Pipe* sources[2] = {&out, &err};
  std::string* sinks[2] = {&out_text, &err_text};
  char buffer[65536];
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    // A closed end keeps its slot, so the indexes below stay fixed; poll reports no events for a
    // negative descriptor.
    pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in ? in->fd[1] : -1, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      ssize_t n = ::write(in->fd[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A full pipe or an interrupted write is simply tried again on a later pass.
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();  // the child closed its input
      if (written == input.size()) in->close_write();
    }
    for (int i = 0; i < 2; ++i) {
      if (sources[i]->fd[0] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(sources[i]->fd[0], buffer, sizeof buffer);
      if (n > 0) sinks[i]->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) sources[i]->close_read();
    }
  }
  return 0;
}

}  // namespace velka::platform
