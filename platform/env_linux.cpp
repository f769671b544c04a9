/*
 * Reads and changes environment variables through the C library, checking names and values first
 * because C strings end at the first NUL byte.
 */
#include "platform/env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared/core/text.h"
#include "shared/core/error.h"

namespace velka::platform {
namespace {

void check_name(const std::string& name, const char* what) {
  if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos)
    throw Error(std::string(what) + ": invalid variable name");
}

}  // namespace

std::optional<std::string> get_env(const std::string& name) {
  // Without this check "A\0B" would be cut to "A" and answer with another variable's value.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  // Copied, because a later change to the environment may invalidate the pointer from getenv.
  return std::string(value);
}

void set_env(const std::string& name, const std::string& value) {
  check_name(name, "set_env");
  // Otherwise setenv would silently store only the part before the NUL.
  if (value.find('\0') != std::string::npos) throw Error("set_env: value holds a NUL byte");
  if (::setenv(name.c_str(), value.c_str(), 1) != 0)
    throw Error(std::string("set_env: ") + std::strerror(errno));
}

void unset_env(const std::string& name) {
  check_name(name, "unset_env");
  if (::unsetenv(name.c_str()) != 0) throw Error(std::string("unset_env: ") + std::strerror(errno));
}

}  // namespace velka::platform
