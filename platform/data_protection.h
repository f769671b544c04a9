#pragma once
// Protection of small secrets for the current user: only the same user on
// the same machine can turn protected bytes back into the plaintext.
//
// On Windows this is CryptProtectData/CryptUnprotectData. The Linux build
// seals the bytes with libsodium's crypto_secretbox under a random 32-byte
// key of the user, kept in $XDG_CONFIG_HOME/velka-ti/ (or ~/.config/velka-ti/
// when XDG_CONFIG_HOME is unset, empty or relative). That folder is 0700 and
// the key file 0600; the key is made on the first protect(), never built in.
// A key file or folder that is a symbolic link, is not owned by the user, or
// is writable by group or others is refused, and never replaced by a new key.
// Protected bytes are: magic prefix, 24-byte nonce, secretbox (MAC + data).
//
// Thread-safe: every call reads the key afresh; concurrent first uses (even
// from several processes) agree on one key.
#include <string>
#include <string_view>

namespace velka::platform {

// Seals `plaintext`. Throws velka::Error "CryptProtectData failed" (its one
// cause says why) when the key cannot be read or made.
std::string protect(std::string_view plaintext);

// Opens bytes made by protect() for this user. Throws velka::Error
// "CryptUnprotectData failed" when they are not ours, were altered, or were
// sealed under another user's key; a key that cannot be read is the cause.
std::string unprotect(std::string_view protected_bytes);

// True when `bytes` starts with the magic prefix of protect()'s output. It
// says the bytes were meant to be ours, not that they will open.
bool looks_protected(std::string_view bytes);

}  // namespace velka::platform
