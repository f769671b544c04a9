#include "velka-ti/store/locations.h"

#include <functional>

#include "platform/env.h"
#include "platform/os_text.h"
#include "platform/process.h"
#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"

namespace velka::store {
namespace {

namespace fs = std::filesystem;

// The executable's folder; nothing for a root or empty path, which have no
// parent (std::filesystem would call "/" its own parent).
std::optional<fs::path> exe_dir(const fs::path& exe) {
  if (!exe.has_relative_path()) return std::nullopt;
  return exe.parent_path();
}

bool something_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

fs::path canonical_or_fail(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::canonical(p, ec);
  if (ec) throw Error("canonicalize(" + platform::display_path(p) + "): " + ec.message());
  return out;
}

fs::path find_reference_dir_with(const std::function<fs::path()>& current_exe) {
  if (std::optional<std::string> env = platform::get_env("VELKA_TI_REFERENCE_DIR")) {
    const fs::path dir(*env);
    if (!something_exists(dir)) throw Error("VELKA_TI_REFERENCE_DIR not found: " + platform::display_path(dir));
    return canonical_or_fail(dir);
  }
  fs::path exe;
  try {
    exe = current_exe();
  } catch (const Error& e) {
    throw Error("current_exe failed: " + e.message());
  }
  const std::optional<fs::path> base = exe_dir(exe);
  if (!base) throw Error("Could not find CLI executable directory");
  const fs::path dir = *base / "assets" / "reference";
  if (!something_exists(dir)) throw Error("Reference directory not found: " + platform::display_path(dir));
  return canonical_or_fail(dir);
}

// The reason never carries the key, whatever the failure wrote into it.
void store_from_env(const char* variable, void (*store)(std::string_view, const fs::path&),
                    const fs::path& secrets_file, std::vector<KeyNotStored>& not_stored) {
  const std::optional<std::string> value = platform::get_env(variable);
  if (!value) return;
  const std::string_view key = text::trim(*value);
  if (key.empty()) return;
  try {
    store(key, secrets_file);
  } catch (const std::exception& e) {
    std::string reason = e.what();
    for (std::size_t at; (at = reason.find(key)) != std::string::npos;) reason.replace(at, key.size(), "<key>");
    not_stored.push_back(KeyNotStored{variable, std::move(reason)});
  }
}

std::vector<KeyNotStored> store_keys_from_env(const fs::path& secrets_file) {
  std::vector<KeyNotStored> not_stored;
  store_from_env("VT_API_KEY", &secrets::store_vt_api_key, secrets_file, not_stored);
  store_from_env("URLHAUS_AUTH_KEY", &secrets::store_urlhaus_api_key, secrets_file, not_stored);
  return not_stored;
}

}  // namespace

fs::path resolve_exe_relative_path(const fs::path& path, const fs::path& exe) {
  if (path.is_absolute()) return path;
  const std::optional<fs::path> base = exe_dir(exe);
  if (!base) throw Error("Could not resolve executable directory");
  return *base / path;
}

fs::path resolve_exe_relative_path(const fs::path& path) {
  if (path.is_absolute()) return path;
  return resolve_exe_relative_path(path, platform::current_exe());
}

std::optional<fs::path> find_config_file(std::string_view name, const fs::path& exe) {
  const std::optional<fs::path> base = exe_dir(exe);
  if (!base) return std::nullopt;
  fs::path candidate = *base / "config" / fs::path(name);
  if (!something_exists(candidate)) return std::nullopt;
  return candidate;
}

std::optional<fs::path> find_config_file(std::string_view name) {
  fs::path exe;
  try {
    exe = platform::current_exe();
  } catch (const Error&) {
    return std::nullopt;
  }
  return find_config_file(name, exe);
}

fs::path find_reference_dir() { return find_reference_dir_with(platform::current_exe); }

fs::path find_reference_dir(const fs::path& exe) {
  return find_reference_dir_with([&exe] { return exe; });
}

std::vector<KeyNotStored> store_api_keys_from_env(const fs::path& exe) {
  return store_keys_from_env(secrets::secrets_path(exe));
}

std::vector<KeyNotStored> store_api_keys_from_env() { return store_keys_from_env(secrets::secrets_path()); }

}  // namespace velka::store
