#pragma once
// Paths are bytes on Linux (UTF-16 on Windows); this turns them into text
// for messages.
#include <filesystem>
#include <string>

namespace velka::platform {

// A path as plain text for messages: not quoted, anything that is not valid
// UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace velka::platform
