// Where the key file lives, and how it is read and written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/os_text.h"
#include "platform/process.h"
#include "shared/core/error.h"
#include "shared/core/file.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"

namespace velka::secrets {
namespace {

namespace fs = std::filesystem;

// Far above any real key file; a link to a device or a FIFO put in its
// place must neither block nor read without end.
constexpr std::size_t kMaxSecretsFileBytes = 1 << 20;

// Reads the whole file; nothing when it cannot be read or is not a small
// regular file.
std::optional<std::string> read_file(const fs::path& file) {
  try {
    return read_regular_file(file, kMaxSecretsFileBytes);
  } catch (const Error&) {
    return std::nullopt;
  }
}

bool read_key_member(const nlohmann::json& obj, const char* name, std::optional<std::string>& out) {
  const auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<SecretCfg> parse_secrets(const std::string& text) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  SecretCfg cfg;
  if (!read_key_member(doc, "vt_api_key", cfg.vt_api_key) ||
      !read_key_member(doc, "urlhaus_api_key", cfg.urlhaus_api_key))
    return std::nullopt;
  const auto ver = doc.find("ver");
  // nlohmann reads every non-negative integer as unsigned; negative and
  // fractional numbers are other kinds and so refused here.
  if (ver == doc.end() || !ver->is_number_unsigned() ||
      ver->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  cfg.ver = static_cast<std::uint32_t>(ver->get<std::uint64_t>());
  return cfg;
}

std::string serialize_secrets(const SecretCfg& cfg) {
  nlohmann::ordered_json doc;
  doc["vt_api_key"] = cfg.vt_api_key ? nlohmann::ordered_json(*cfg.vt_api_key) : nullptr;
  doc["urlhaus_api_key"] = cfg.urlhaus_api_key ? nlohmann::ordered_json(*cfg.urlhaus_api_key) : nullptr;
  doc["ver"] = cfg.ver;
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
  throw Error(what + " " + platform::display_path(path) + ": " + std::strerror(err));
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces `file` by a file holding `data`: written beside it under a
// temporary name, flushed, then renamed over it, so a crash or a full disk
// leaves either the old file or the new one, never a torn one.
void replace_file(const fs::path& file, const std::string& data) {
  std::string tmp = file.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());  // mode 0600
  if (fd < 0) fail("cannot create", tmp, errno);
  if (::fchmod(fd, 0600) != 0 || !write_all(fd, data) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    fail("cannot write", tmp, err);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    fail("cannot replace", file, err);
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

fs::path secrets_path(const fs::path& exe) {
  const fs::path base = exe.has_relative_path() ? exe.parent_path() : fs::path(".");
  return base / "config" / "secrets.json";
}

fs::path secrets_path() { return platform::program_dir().value_or(".") / "config" / "secrets.json"; }

SecretCfg load_secrets(const fs::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  const std::optional<std::string> text = read_file(file);
  if (!text || !text::is_valid_utf8(*text)) return SecretCfg{};
  if (std::optional<SecretCfg> cfg = parse_secrets(*text)) return *cfg;
  return SecretCfg{std::nullopt, std::nullopt, 0};
}

SecretCfg load_secrets() { return load_secrets(secrets_path()); }

void save_secrets(const SecretCfg& cfg, const fs::path& file) { replace_file(file, serialize_secrets(cfg)); }

void save_secrets(const SecretCfg& cfg) { save_secrets(cfg, secrets_path()); }

}  // namespace velka::secrets
