// Keys handed in through the environment.
#include <exception>
#include <optional>
#include <string>

#include "platform/env.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"

namespace velka::secrets {
namespace {

namespace fs = std::filesystem;

void store_from_env(const char* variable, void (*store)(std::string_view, const fs::path&),
                    const fs::path& secrets_file) {
  const std::optional<std::string> value = platform::get_env(variable);
  if (!value) return;
  const std::string_view key = text::trim(*value);
  if (key.empty()) return;
  try {
    store(key, secrets_file);
  } catch (const std::exception&) {
    // Keys from the environment are a convenience; a run never stops or
    // reports because one could not be kept.
  }
}

}  // namespace

void store_api_keys_from_env(const fs::path& file) {
  store_from_env("VT_API_KEY", &store_vt_api_key, file);
  store_from_env("URLHAUS_AUTH_KEY", &store_urlhaus_api_key, file);
}

void store_api_keys_from_env() { store_api_keys_from_env(secrets_path()); }

}  // namespace velka::secrets
