#pragma once
// Unicode lower-casing for the matching done in this folder (phrase search,
// sort keys). Internal to velka_rules.
#include <string>
#include <string_view>

namespace velka::rules::detail {

// The full Unicode lower-case mapping of every character: ASCII and the
// other simple mappings from the C.UTF-8 tables, plus the one full mapping
// that differs (U+0130 becomes "i" and a combining dot above). Bytes that
// are not valid UTF-8 become U+FFFD. Pure and thread-safe.
std::string unicode_lower(std::string_view text);

}  // namespace velka::rules::detail
