#include "shared/core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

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
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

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

namespace {

// Throws unless `st` is a regular file or a pipe.
void check_input_kind(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return;
  if (S_ISDIR(st.st_mode)) throw os_error(EISDIR);
  throw Error("not a regular file or pipe");
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) throw os_error(EINVAL);
  struct stat st {};
  // Looked at before the open, which for a device could already do harm.
  if (::stat(path.c_str(), &st) != 0) throw os_error(errno);
  check_input_kind(st);
  // A FIFO's open waits for its writer, as a pipe should.
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (raw < 0) throw os_error(errno);
  Fd fd(raw);
  // The path may have been replaced in between.
  if (::fstat(fd.get(), &st) != 0) throw os_error(errno);
  check_input_kind(st);
  if (S_ISREG(st.st_mode)) regular_size_ = static_cast<std::uintmax_t>(st.st_size);
  fd_ = fd.release();
}

InputFile::~InputFile() { ::close(fd_); }

std::size_t InputFile::read(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw os_error(errno);
  }
}

LineReader::LineReader(const std::filesystem::path& path, std::size_t max_line_bytes)
    : file_(path), max_line_bytes_(max_line_bytes) {}

std::optional<std::string_view> LineReader::next() {
  constexpr std::size_t kChunk = std::size_t{1} << 17;
  auto too_long = [this](std::size_t line) {
    return Error("line " + std::to_string(line) + " is longer than " + std::to_string(max_line_bytes_) + " bytes");
  };
  for (;;) {
    const void* lf = scanned_ < end_ ? std::memchr(buffer_.data() + scanned_, '\n', end_ - scanned_) : nullptr;
    std::string_view line;
    if (lf) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data());
      line = std::string_view(buffer_).substr(begin_, at - begin_);
      if (line.ends_with('\r')) line.remove_suffix(1);
      begin_ = scanned_ = at + 1;
    } else {
      scanned_ = end_;
      // One more byte may be the carriage return before the line feed.
      if (end_ - begin_ > max_line_bytes_ + 1) throw too_long(line_number_ + 1);
      if (!at_end_) {
        if (begin_ > 0 && buffer_.size() - end_ < kChunk) {
          buffer_.erase(0, begin_);
          end_ -= begin_;
          scanned_ -= begin_;
          begin_ = 0;
        }
        if (buffer_.size() - end_ < kChunk) buffer_.resize(end_ + kChunk);
        const std::size_t got = file_.read(buffer_.data() + end_, buffer_.size() - end_);
        if (got == 0) at_end_ = true;
        end_ += got;
        continue;
      }
      if (begin_ == end_) return std::nullopt;
      line = std::string_view(buffer_).substr(begin_, end_ - begin_);
      begin_ = scanned_ = end_;
    }
    ++line_number_;
    if (line_number_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    if (line.size() > max_line_bytes_) throw too_long(line_number_);
    return line;
  }
}

std::string read_text_file(const std::filesystem::path& path) {
  std::string content = read_file_bytes(path);
  if (!text::is_valid_utf8(content)) throw Error("stream did not contain valid UTF-8");
  return content;
}

}  // namespace velka
