// Protecting, storing and revealing the API keys.
#include <sodium.h>

#include "platform/data_protection.h"
#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"

namespace velka::secrets {
namespace {

namespace fs = std::filesystem;
using Member = std::optional<std::string> SecretCfg::*;

std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL counted by ENCODED_LEN
  return out;
}

// Strict decoding: the whole text must be base64 with canonical padding.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

void store_key(Member member, std::string_view key, const fs::path& file) {
  SecretCfg cfg = load_secrets(file);
  std::string protected_text = protect_secret(key);
  cfg.*member = std::move(protected_text);
  save_secrets(cfg, file);
}

std::string reveal_key(Member member, std::string_view stored_text, SecretCfg& cfg, const fs::path& file) {
  // Callers usually pass the member of `cfg` itself, which is replaced below.
  const std::string stored(stored_text);
  if (std::optional<std::string> bytes = from_base64(stored)) {
    // A value that carries our protection marker is never mistaken for a key
    // typed in the clear: if it does not open (another user's, damaged) the
    // reveal fails and the stored value stays, instead of being wrapped and
    // then handed out as if it were the key.
    if (platform::looks_protected(*bytes)) return text::to_valid_utf8(unprotect_secret(*bytes));
  }
  std::string protected_text = protect_secret(stored);
  cfg.*member = std::move(protected_text);
  save_secrets(cfg, file);
  return stored;
}

}  // namespace

std::string protect_secret(std::string_view plaintext) {
  if (sodium_init() < 0) throw Error("CryptProtectData failed");
  return to_base64(platform::protect(plaintext));
}

std::string unprotect_secret(std::string_view protected_bytes) { return platform::unprotect(protected_bytes); }

void store_vt_api_key(std::string_view key, const fs::path& file) { store_key(&SecretCfg::vt_api_key, key, file); }
void store_vt_api_key(std::string_view key) { store_vt_api_key(key, secrets_path()); }
void store_urlhaus_api_key(std::string_view key, const fs::path& file) {
  store_key(&SecretCfg::urlhaus_api_key, key, file);
}
void store_urlhaus_api_key(std::string_view key) { store_urlhaus_api_key(key, secrets_path()); }

std::string reveal_vt_api_key(std::string_view stored, SecretCfg& cfg, const fs::path& file) {
  return reveal_key(&SecretCfg::vt_api_key, stored, cfg, file);
}
std::string reveal_vt_api_key(std::string_view stored, SecretCfg& cfg) {
  return reveal_vt_api_key(stored, cfg, secrets_path());
}
std::string reveal_urlhaus_api_key(std::string_view stored, SecretCfg& cfg, const fs::path& file) {
  return reveal_key(&SecretCfg::urlhaus_api_key, stored, cfg, file);
}
std::string reveal_urlhaus_api_key(std::string_view stored, SecretCfg& cfg) {
  return reveal_urlhaus_api_key(stored, cfg, secrets_path());
}

}  // namespace velka::secrets
