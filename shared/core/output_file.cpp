#include "shared/core/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <utility>

#include "shared/core/error.h"
#include "shared/core/file.h"

namespace velka {

namespace {

// Where a finished file goes: the regular file that `path` names (through a
// symbolic link, the file it points to) and the permission bits it has now;
// no value when the path is to be written in place: something that is not a
// regular file (a device, a FIFO; a folder, which the open refuses), a
// dangling link, a path ending in "/", or one that cannot be looked at.
struct Destination {
  std::string path;
  std::optional<mode_t> mode;  // none: no file there yet
};

std::optional<Destination> destination_of(const std::string& path) {
  if (path.empty() || path.back() == '/') return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    struct stat link {};
    if (errno != ENOENT || ::lstat(path.c_str(), &link) == 0) return std::nullopt;
    return Destination{path, std::nullopt};
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return Destination{real.get(), st.st_mode & 07777};
  }
  return Destination{path, st.st_mode & 07777};
}

// A new file beside `final_path` (".<name>.tmp-<random>"), created with the
// usual 0666 less the umask; -1 with errno set when that fails.
int create_beside(const std::string& final_path, std::string& temp_path) {
  const std::size_t slash = final_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  // Short enough that the temporary name stays within the name limit.
  const std::string name = final_path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x%08x", random(), random());
    temp_path = folder + "." + name + suffix;
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The temporary files being written, removed by a signal that ends the
// program (Ctrl+C, a terminating kill, a closed terminal) before it dies
// with that signal, so that no hidden partial file stays behind. Kept in
// fixed slots: the handler may only read memory and unlink. A file that
// finds no free slot is still removed by every other way out.
struct TempSlot {
  std::atomic<int> state{0};  // 0 free, 1 being changed, 2 holds a path
  char path[PATH_MAX];
};
constexpr int kTempSlots = 16;
TempSlot temp_slots[kTempSlots];
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_files(int sig) {
  for (TempSlot& slot : temp_slots) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
  }
  // The handler was reset on entry (SA_RESETHAND): the signal, raised again,
  // ends the program as it would have without one.
  ::raise(sig);
}

// Installs the handler once, for the signals whose action is still the
// default: a program that handles one itself keeps its own.
void install_cleanup() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (const int sig : kCleanedSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction act {};
    act.sa_handler = remove_temp_files;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &act, nullptr);
  }
}

// The slot now holding `path`, or -1 when none is free or the path is too
// long for one.
int hold_temp_path(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  install_cleanup();
  for (int i = 0; i < kTempSlots; ++i) {
    int free = 0;
    if (!temp_slots[i].state.compare_exchange_strong(free, 1, std::memory_order_acquire)) continue;
    std::memcpy(temp_slots[i].path, path.c_str(), path.size() + 1);
    temp_slots[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

void let_go_of_temp_path(int slot) {
  if (slot >= 0) temp_slots[slot].state.store(0, std::memory_order_release);
}

}  // namespace

OutputFile OutputFile::create(const std::string& path) {
  if (std::optional<Destination> dest = destination_of(path)) {
    // A file that may not be written is not replaced either.
    if (dest->mode && ::faccessat(AT_FDCWD, dest->path.c_str(), W_OK, AT_EACCESS) != 0) throw os_error(errno);
    std::string temp;
    const int fd = create_beside(dest->path, temp);
    if (fd >= 0) {
      OutputFile file(fd, std::move(temp), dest->path);
      if (dest->mode) (void)::fchmod(fd, *dest->mode);
      return file;
    }
    // A file that may be written in a folder that may not: in place, as
    // before there was a temporary file.
    if (errno != EACCES || !dest->mode) throw os_error(errno);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw os_error(errno);
  return OutputFile(fd, "", "");
}

OutputFile::OutputFile(int fd, std::string temp_path, std::string final_path)
    : fd_(fd),
      temp_path_(std::move(temp_path)),
      final_path_(std::move(final_path)),
      temp_slot_(temp_path_.empty() ? -1 : hold_temp_path(temp_path_)),
      buffer_(new char[kBufferSize]) {}

OutputFile::OutputFile(std::ostream& out) : stream_(&out), buffer_(new char[kBufferSize]) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_path_(std::exchange(other.temp_path_, {})),
      final_path_(std::exchange(other.final_path_, {})),
      temp_slot_(std::exchange(other.temp_slot_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      buffer_(std::move(other.buffer_)),
      used_(std::exchange(other.used_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    temp_path_ = std::exchange(other.temp_path_, {});
    final_path_ = std::exchange(other.final_path_, {});
    temp_slot_ = std::exchange(other.temp_slot_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    buffer_ = std::move(other.buffer_);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

OutputFile::~OutputFile() { release(); }

void OutputFile::release() noexcept {
  if (!temp_path_.empty()) return discard();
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

void OutputFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
  let_go_of_temp_path(std::exchange(temp_slot_, -1));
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
  if (temp_path_.empty()) {
    flush();
    stream_ = nullptr;
    if (fd_ >= 0) {
      const int fd = std::exchange(fd_, -1);
      if (::close(fd) != 0 && errno != EINTR) throw os_error(errno);
    }
    return;
  }
  try {
    flush();
  } catch (...) {
    discard();
    throw;
  }
  const int fd = std::exchange(fd_, -1);
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    discard();
    throw os_error(err);
  }
  if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    const int err = errno;
    discard();
    throw os_error(err);
  }
  temp_path_.clear();
  let_go_of_temp_path(std::exchange(temp_slot_, -1));
}

}  // namespace velka
