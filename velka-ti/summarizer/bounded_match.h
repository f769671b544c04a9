#pragma once
// Linear-time use of the lazy element patterns of the regex clean-ups
// ("<h2[^>]*>(.*?)</h2>" and the like). Each such match ends with its
// closing tag, so no match can end after the last place where that tag
// could end. Matching only the text up to there gives the same matches,
// and stops the engine from scanning to the end of the page from every
// unclosed opening tag (quadratic time on hostile pages).
#include <string>
#include <string_view>

#include "shared/core/regex.h"

namespace velka::summarizer {

// `text` up to the end of the last occurrence of `tail` (compared
// ASCII-case-insensitively; `tail` must be lower case and free of letters
// that have non-ASCII case variants, such as "s" and "k"), or "" when
// there is none.
std::string_view up_to_last(std::string_view text, std::string_view tail);

// re.replace_all(text, replacement) for a pattern whose every match ends
// with `tail`.
std::string replace_all_ending_with(const Regex& re, std::string_view text, std::string_view tail,
                                    std::string_view replacement);

}  // namespace velka::summarizer
