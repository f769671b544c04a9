#include "shared/core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "shared/core/text.h"

namespace velka {

std::string os_error_text(int err) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// -1 with errno set when the open fails.
int open_for_reading(const std::filesystem::path& path, int extra_flags) {
  // The C call would silently open the path only up to the NUL.
  if (path.native().find('\0') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
}

// Appends what is left of `fd`, failing once more than `limit` bytes came.
void read_all(int fd, std::string& content, std::size_t limit) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os_error(errno);
    if (n == 0) return;
    if (static_cast<std::size_t>(n) > limit - std::min(limit, content.size()))
      throw Error("larger than " + std::to_string(limit) + " bytes");
    content.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
  const int raw = open_for_reading(path, 0);
  if (raw < 0) throw os_error(errno);
  Fd fd(raw);
  std::string content;
  read_all(fd.get(), content, content.max_size());
  return content;
}

std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before the
  // type check below could refuse it.
  const int raw = open_for_reading(path, O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) {
    const int err = errno;
    struct stat link {};
    if (err == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      throw Error("is a symbolic link");
    throw os_error(err);
  }
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw os_error(errno);
  if (!S_ISREG(st.st_mode)) throw Error("not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    throw Error("larger than " + std::to_string(max_bytes) + " bytes");
  std::string content;
  // The size may change while reading; the limit holds all the same.
  read_all(fd.get(), content, max_bytes);
  return content;
}

std::string read_text_file(const std::filesystem::path& path) {
  std::string content = read_file_bytes(path);
  if (!text::is_valid_utf8(content)) throw Error("stream did not contain valid UTF-8");
  return content;
}

}  // namespace velka
