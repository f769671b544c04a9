#pragma once
// The logic of the main view's tables, and the one way the window opens
// addresses and folders.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velka-ti-ui/views/lists.h"

namespace velka::ui {

// True for a message drawn in the accent colour: it begins with U+2714.
bool message_is_success(std::string_view message);

// `filter` is already trimmed and lower-cased; empty shows every row.
bool ioc_matches_filter(std::string_view filter, const IocRow& row);

// The reputation page of an indicator, for the types that have one.
std::optional<std::string> virustotal_gui_link(std::string_view type, std::string_view value);

// Trims, puts "https://" in front unless it starts with http:// or https://,
// turns spaces into %20 and hands it to the desktop. Throws velka::Error
// ("empty URL", or the opener's failure).
void open_url(std::string_view text);

// Hands a folder or address to the desktop as it is; failures are ignored.
void open_target(const std::string& target);

// Replaces the desktop opener (tests record what would be opened); an empty
// function puts the desktop's back.
void set_opener(std::function<void(const std::string&)> opener);

// The fill alpha of the toast `elapsed_seconds` after it was set; nothing
// once it is gone (3 s).
std::optional<int> toast_alpha(double elapsed_seconds);

}  // namespace velka::ui
