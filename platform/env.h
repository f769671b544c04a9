#pragma once
// The process environment. Values are only handed out as text when they are
// valid UTF-8, because every caller treats them as text (keys, paths shown in
// messages). Not safe against concurrent set_env/unset_env from other threads
// (the C library's environment is not); start-up code sets variables before
// it starts threads.
#include <optional>
#include <string>

namespace velka::platform {

// The value of `name`; nothing when it is unset or not valid UTF-8.
std::optional<std::string> get_env(const std::string& name);

// Sets (replacing) or removes a variable. Throws velka::Error when the name
// is empty or holds '=', or a name or value holds a NUL byte.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

}  // namespace velka::platform
