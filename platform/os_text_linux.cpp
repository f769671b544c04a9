/*
 * Turns a path's native bytes into valid UTF-8 for messages.
 */
#include "platform/os_text.h"

#include "shared/core/text.h"

namespace velka::platform {

std::string display_path(const std::filesystem::path& path) { return text::to_valid_utf8(path.native()); }

}  // namespace velka::platform
