#pragma once
// The protected store of the reputation-service API keys: `secrets.json` in
// the `config` folder beside the executable. Keys are kept only as standard
// base64 of bytes protected for the current user (platform/data_protection.h),
// so the file is useless to anyone else.
//
// No locking: every store reads the whole file and replaces it whole, so with
// two writers at once the last one wins. Replacement is atomic (temporary
// file, fsync, rename), so a reader never sees a half-written file. Each
// operation takes an optional `file` that defaults to secrets_path(); tests
// and tools pass their own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace velka::secrets {

// The content of the key file, members in file order.
struct SecretCfg {
  std::optional<std::string> vt_api_key;       // base64 of protected bytes
  std::optional<std::string> urlhaus_api_key;  // same form
  std::uint32_t ver = 1;                       // carried over unchanged, never interpreted

  bool operator==(const SecretCfg&) const = default;
};

// <executable's folder>/config/secrets.json; the base is "." when the
// executable's path cannot be found or has no parent.
std::filesystem::path secrets_path();
// The same for an executable at `exe`.
std::filesystem::path secrets_path(const std::filesystem::path& exe);

// Creates the file's folder (errors ignored), then reads the file. Never
// fails: a file that cannot be read, is not UTF-8, or is not a regular file
// of at most 1 MiB (a link, a FIFO, a device) gives {none, none, 1};
// one that does not parse (not JSON, not an object, a key member that is not
// text or null, `ver` missing or not an unsigned 32-bit integer) gives
// {none, none, 0}.
SecretCfg load_secrets();
SecretCfg load_secrets(const std::filesystem::path& file);

// Writes pretty JSON (two-space indent, the three members in order, null for
// an absent key, no final line break), mode 0600, replacing the file
// atomically. The folder must exist. Throws velka::Error on a write failure;
// the old file is then left as it was.
void save_secrets(const SecretCfg& cfg);
void save_secrets(const SecretCfg& cfg, const std::filesystem::path& file);

// Base64 (standard alphabet, "=" padding) of `plaintext` protected for the
// current user. Throws velka::Error "CryptProtectData failed".
std::string protect_secret(std::string_view plaintext);
// The plaintext of protected bytes (already base64-decoded). Throws
// velka::Error "CryptUnprotectData failed".
std::string unprotect_secret(std::string_view protected_bytes);

// Protect `key` (already trimmed) and put it into its member, keeping the
// other member and `ver` as loaded. A failed protection leaves the file
// untouched. Throws velka::Error.
void store_vt_api_key(std::string_view key);
void store_vt_api_key(std::string_view key, const std::filesystem::path& file);
void store_urlhaus_api_key(std::string_view key);
void store_urlhaus_api_key(std::string_view key, const std::filesystem::path& file);

// The plaintext key of a member's stored text `stored`, with `cfg` the
// loaded record:
// - a protected value of ours is unprotected (bytes that are not UTF-8 are
//   replaced by U+FFFD); when it cannot be (another user's, damaged), this
//   throws velka::Error "CryptUnprotectData failed" and changes nothing;
// - any other text is a key typed in the clear: it is protected, put into
//   the member of `cfg`, saved, and returned as it is.
// Throws velka::Error; callers treat that as a missing key.
std::string reveal_vt_api_key(std::string_view stored, SecretCfg& cfg);
std::string reveal_vt_api_key(std::string_view stored, SecretCfg& cfg, const std::filesystem::path& file);
std::string reveal_urlhaus_api_key(std::string_view stored, SecretCfg& cfg);
std::string reveal_urlhaus_api_key(std::string_view stored, SecretCfg& cfg, const std::filesystem::path& file);

// A key of the environment that could not be stored: the variable's name
// and why, without the key.
struct KeyNotStored {
  std::string variable;
  std::string reason;
};

// Stores VT_API_KEY and URLHAUS_AUTH_KEY, each trimmed of Unicode white
// space, with store_vt_api_key and store_urlhaus_api_key. Unset, non UTF-8
// or blank variables are skipped; a run goes on when a key cannot be
// stored, and the failures are returned for the caller to show. Prints
// nothing, and never a key.
std::vector<KeyNotStored> store_api_keys_from_env();
std::vector<KeyNotStored> store_api_keys_from_env(const std::filesystem::path& file);

}  // namespace velka::secrets
