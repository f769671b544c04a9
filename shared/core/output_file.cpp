#include "shared/core/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <utility>

#include "shared/core/error.h"
#include "shared/core/file.h"

namespace velka {

OutputFile OutputFile::create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw os_error(errno);
  return OutputFile(fd);
}

OutputFile::OutputFile(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

OutputFile::OutputFile(std::ostream& out) : stream_(&out), buffer_(new char[kBufferSize]) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

OutputFile::~OutputFile() { release(); }

void OutputFile::release() noexcept {
  try {
    if (fd_ >= 0 || stream_) flush_buffer();
  } catch (...) {
    // A destructor cannot report; close() is the checked path.
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  stream_ = nullptr;
  used_ = 0;
}

void OutputFile::append_slow(std::string_view bytes) {
  flush_buffer();
  if (bytes.size() >= kBufferSize) {
    write_through(bytes);
  } else {
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
  }
}

void OutputFile::flush_buffer() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  // Dropped before the write so a failed write is not retried (and its
  // partial bytes not duplicated) by the destructor.
  used_ = 0;
  write_through(std::string_view(buffer_.get(), n));
}

void OutputFile::write_through(std::string_view bytes) {
  if (stream_) {
    stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!*stream_) throw Error("write to output stream failed");
    return;
  }
  if (fd_ < 0) throw Error("write to a closed output file");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::flush() {
  flush_buffer();
  if (stream_) {
    stream_->flush();
    if (!*stream_) throw Error("write to output stream failed");
  }
}

void OutputFile::close() {
  if (fd_ < 0 && !stream_) return;
  flush();
  stream_ = nullptr;
  if (fd_ >= 0) {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) throw os_error(errno);
  }
}

}  // namespace velka
