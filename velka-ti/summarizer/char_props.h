#pragma once
// Unicode character properties the summary rules are stated in (through
// glibc's C.UTF-8 tables), and the words of a text. An ill-formed byte is one
// character that is neither white space, a letter nor a digit.
// Pure and thread-safe.
#include <cstddef>
#include <string_view>
#include <vector>

namespace velka::summarizer {

bool is_alphabetic(char32_t cp);
bool is_upper(char32_t cp);
// Alphabetic, or a decimal digit of any script.
bool is_alnum(char32_t cp);

// The words of text::count_words (maximal runs of characters that are not
// White_Space), in order.
std::vector<std::string_view> split_words(std::string_view text);
// Characters with the Alphabetic property.
std::size_t count_alphabetic(std::string_view text);
// Characters (code points; an ill-formed byte counts as one).
std::size_t count_chars(std::string_view text);

}  // namespace velka::summarizer
