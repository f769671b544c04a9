#pragma once
// Rule-based sentence splitting for the extractive summary: a sentence
// ends at ".", "!" or "?" (with the closing quotes and brackets that follow)
// unless the mark sits between digits ("3.5", "2. 5") or ends one of a
// short list of English abbreviations, and only when what follows starts
// a new sentence: an upper-case letter, a digit, a line feed or the end.
//
// No regular expressions; one forward pass. Pure, never fails.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velka::summarizer {

// The sentences of `text`, each trimmed and never empty.
std::vector<std::string> split_sentences(std::string_view text);

// The first character at or after byte `offset` that is not white space,
// with its offset; nothing at the end or when only white space follows.
// `offset` must be on a character boundary.
std::optional<std::pair<std::size_t, char32_t>> next_non_space_char(std::string_view text, std::size_t offset);

}  // namespace velka::summarizer
