#pragma once
// Unicode text rules of the reference imports. Internal to velka_ref_intel.
#include <string>
#include <string_view>

namespace velka::ref_intel::detail {

// The full Unicode lower-case mapping: the simple mappings of the C.UTF-8
// tables plus the one unconditional full mapping that differs (U+0130
// becomes "i" and a combining dot above). Ill-formed bytes become U+FFFD.
// Pure and thread-safe.
std::string unicode_lower(std::string_view text);

}  // namespace velka::ref_intel::detail
