#pragma once
// Bounds the work gumbo's tree builder can be made to do (internal to the
// html library). gumbo spends time proportional to the open-element depth on
// most start tags and to the attribute count on each attribute, so hostile
// markup (100 000 nested tags, one tag with 100 000 attributes) takes minutes.
//
// bound_markup runs a light tokenizer that follows gumbo's tag syntax (raw
// text elements, comments, quoted attribute values, foreign content) and
// estimates the depth of the tree gumbo will build, counting formatting
// elements that gumbo would reopen. Start tags that would take the estimate
// past `max_depth`, and attributes past `max_attributes` on one tag, are cut
// out; text is never cut. The estimate errs towards depth, never below it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velka::html::detail {

// The markup with the cuts made, or nullopt when nothing needed cutting
// (the common case: then the input is parsed as it is).
std::optional<std::string> bound_markup(std::string_view html, std::size_t max_depth,
                                        std::size_t max_attributes);

}  // namespace velka::html::detail
