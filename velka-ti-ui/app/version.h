#pragma once
#include <string_view>

namespace velka::ui {

// The version both programs carry (About, the update check).
inline constexpr std::string_view kVersion = "1.4.1";

}  // namespace velka::ui
