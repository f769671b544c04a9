#pragma once
// Full Unicode lower-case mapping of UTF-8 text, for the clean-ups that
// compare lower-cased text with fixed markers. Invalid bytes become U+FFFD.
// Pure and thread-safe.
#include <string>
#include <string_view>

namespace velka::summarizer {

std::string lower_case(std::string_view text);

}  // namespace velka::summarizer
