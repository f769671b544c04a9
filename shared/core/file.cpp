#include "shared/core/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/core/text.h"

namespace velka {

std::string os_error_text(int err) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

std::string read_file_bytes(const std::filesystem::path& path) {
  // The C call would silently open the path only up to the NUL.
  if (path.native().find('\0') != std::string::npos) throw os_error(EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno);
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw os_error(err);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string read_text_file(const std::filesystem::path& path) {
  std::string content = read_file_bytes(path);
  if (!text::is_valid_utf8(content)) throw Error("stream did not contain valid UTF-8");
  return content;
}

}  // namespace velka
