// Keys handed in through the environment.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"

namespace velka::secrets {
namespace {

namespace fs = std::filesystem;

// The reason never carries the key, whatever the failure wrote into it.
void store_from_env(const char* variable, void (*store)(std::string_view, const fs::path&),
                    const fs::path& secrets_file, std::vector<KeyNotStored>& not_stored) {
  // The optional must outlive `key`, a view into its text that the catch block still reads.
  const std::optional<std::string> value = platform::get_env(variable);
  if (!value) return;
  const std::string_view key = text::trim(*value);
  // A blank variable must not replace a key already stored, and the masking below needs a
  // non-empty text to search for.
  if (key.empty()) return;
  try {
    store(key, secrets_file);
  } catch (const std::exception& e) {
    // Caught here, so a failure on one variable lets the next be tried. With key abc, "bad abc" is
    // recorded as "bad <key>".
    not_stored.push_back(KeyNotStored{variable, text::replace_all(e.what(), key, "<key>")});
  }
}

}  // namespace

std::vector<KeyNotStored> store_api_keys_from_env(const fs::path& file) {
  std::vector<KeyNotStored> not_stored;
  // Each store reloads the file, so the second keeps the first one's key.
  store_from_env("VT_API_KEY", &store_vt_api_key, file, not_stored);
  store_from_env("URLHAUS_AUTH_KEY", &store_urlhaus_api_key, file, not_stored);
  return not_stored;
}

std::vector<KeyNotStored> store_api_keys_from_env() { return store_api_keys_from_env(secrets_path()); }

}  // namespace velka::secrets
