#pragma once
// The one way the window hands addresses and folders to the desktop.
#include <functional>
#include <string>
#include <string_view>

namespace velka::ui {

// Trims, puts "https://" in front unless it starts with http:// or https://,
// turns spaces into %20 and hands it to the desktop. Throws velka::Error
// ("empty URL", or the opener's failure).
void open_url(std::string_view text);

// Hands a folder or address to the desktop as it is; failures are ignored.
void open_target(const std::string& target);

// Replaces the desktop opener (tests record what would be opened); an empty
// function puts the desktop's back. Safe from any thread.
void set_opener(std::function<void(const std::string&)> opener);

}  // namespace velka::ui
