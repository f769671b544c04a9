#include "platform/data_protection.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/os_text.h"
#include "shared/core/error.h"
#include "shared/core/file.h"

namespace velka::platform {
namespace {

namespace fs = std::filesystem;

// Starts with NUL so no key typed in hexadecimal or plain words, read as
// base64, can carry it by chance; the last byte is the format version.
constexpr char kMagic[] = {'\0', 'V', 'P', '\x01'};
constexpr std::size_t kMagicSize = sizeof kMagic;
constexpr std::size_t kHeaderSize = kMagicSize + crypto_secretbox_NONCEBYTES;
constexpr char kKeyFileName[] = "protection.key";

struct Key {
  unsigned char bytes[crypto_secretbox_KEYBYTES];
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

// The user's key folder. A relative XDG_CONFIG_HOME is ignored, as the XDG
// rules say: it would make the key depend on the current directory.
std::optional<fs::path> key_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return fs::path(xdg) / "velka-ti";
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config" / "velka-ti";
}

bool read_all(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class KeyRead { ok, missing };

[[noreturn]] void refuse(const fs::path& path, const std::string& why) {
  throw Error("protection key " + display_path(path) + ": " + why);
}

// Anyone who can replace the key or its folder can read every key sealed
// after that, or make us seal under a key they know: such a key is refused,
// never replaced by a new one.
void check_owner_and_mode(const fs::path& path, const struct stat& st) {
  if (st.st_uid != ::geteuid()) refuse(path, "not owned by the current user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) refuse(path, "writable by group or others");
}

// Whether the key folder exists; throws when it is not one we can trust.
bool check_key_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    refuse(dir, os_error_text(errno));
  }
  if (S_ISLNK(st.st_mode)) refuse(dir, "is a symbolic link");
  if (!S_ISDIR(st.st_mode)) refuse(dir, "not a folder");
  check_owner_and_mode(dir, st);
  return true;
}

// A key file must be ours and hold exactly the key; anything else is
// refused rather than half-used. O_NONBLOCK keeps a FIFO from blocking the
// open before its type is seen.
KeyRead read_key(const fs::path& file, Key& key) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return KeyRead::missing;
    refuse(file, err == ELOOP ? std::string("is a symbolic link") : os_error_text(err));
  }
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = os_error_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else if (st.st_size != static_cast<off_t>(sizeof key.bytes)) {
    problem = "does not hold a key of " + std::to_string(sizeof key.bytes) + " bytes";
  }
  if (problem.empty()) {
    try {
      check_owner_and_mode(file, st);
    } catch (const Error&) {
      ::close(fd);
      throw;
    }
  }
  unsigned char extra = 0;
  if (problem.empty() && !(read_all(fd, key.bytes, sizeof key.bytes) && ::read(fd, &extra, 1) == 0))
    problem = "does not hold a key of " + std::to_string(sizeof key.bytes) + " bytes";
  ::close(fd);
  if (!problem.empty()) refuse(file, problem);
  return KeyRead::ok;
}

// The folder is made with its final mode rather than under a changed umask,
// because umask is process-wide and other threads may be creating files.
void make_key_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) == 0) {
    if (::chmod(dir.c_str(), 0700) != 0) refuse(dir, os_error_text(errno));
    return;
  }
  if (errno != EEXIST) refuse(dir, os_error_text(errno));
  // Made by a concurrent first use, or planted: checked like any folder.
  check_key_dir(dir);
}

// Writes a fresh key to a private temporary file and links it into place, so
// the key file is never seen half-written and a concurrent creator's key
// wins cleanly (link fails with EEXIST, and we read theirs).
void create_key(const fs::path& dir, Key& key) {
  make_key_dir(dir);
  const fs::path file = dir / kKeyFileName;
  std::string tmp = (dir / ".protection.key.XXXXXX").string();
  const int fd = ::mkstemp(tmp.data());  // mode 0600
  if (fd < 0) refuse(dir, os_error_text(errno));
  Key fresh;
  crypto_secretbox_keygen(fresh.bytes);
  const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, fresh.bytes, sizeof fresh.bytes) && ::fsync(fd) == 0;
  const int write_err = errno;
  ::close(fd);
  const bool linked = written && ::link(tmp.c_str(), file.c_str()) == 0;
  const int link_err = errno;
  ::unlink(tmp.c_str());
  if (!written) refuse(file, os_error_text(write_err));
  if (!linked && link_err != EEXIST) refuse(file, os_error_text(link_err));
  if (read_key(file, key) != KeyRead::ok) refuse(file, "vanished while it was made");
}

// Throws velka::Error with the reason when no trusted key can be had.
void load_key(bool create, Key& key) {
  if (sodium_init() < 0) throw Error("the crypto library could not start");
  const auto dir = key_dir();
  if (!dir) throw Error("no home folder for the protection key");
  if (check_key_dir(*dir) && read_key(*dir / kKeyFileName, key) == KeyRead::ok) return;
  if (!create) throw Error("no protection key yet");
  create_key(*dir, key);
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string protect(std::string_view plaintext) {
  Key key;
  try {
    load_key(true, key);
  } catch (const Error& e) {
    throw Error("CryptProtectData failed", {e.message()});
  }
  std::string out(kHeaderSize + crypto_secretbox_MACBYTES + plaintext.size(), '\0');
  auto* raw = reinterpret_cast<unsigned char*>(out.data());
  std::copy(kMagic, kMagic + kMagicSize, out.begin());
  randombytes_buf(raw + kMagicSize, crypto_secretbox_NONCEBYTES);
  if (crypto_secretbox_easy(raw + kHeaderSize, bytes_of(plaintext), plaintext.size(), raw + kMagicSize,
                            key.bytes) != 0)
    throw Error("CryptProtectData failed");
  return out;
}

std::string unprotect(std::string_view protected_bytes) {
  if (!looks_protected(protected_bytes) || protected_bytes.size() < kHeaderSize + crypto_secretbox_MACBYTES)
    throw Error("CryptUnprotectData failed");
  Key key;
  try {
    load_key(false, key);
  } catch (const Error& e) {
    throw Error("CryptUnprotectData failed", {e.message()});
  }
  const auto* raw = bytes_of(protected_bytes);
  const std::size_t box_size = protected_bytes.size() - kHeaderSize;
  std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), raw + kHeaderSize, box_size,
                                 raw + kMagicSize, key.bytes) != 0)
    throw Error("CryptUnprotectData failed");
  return plain;
}

bool looks_protected(std::string_view bytes) {
  return bytes.size() >= kMagicSize && bytes.substr(0, kMagicSize) == std::string_view(kMagic, kMagicSize);
}

}  // namespace velka::platform
