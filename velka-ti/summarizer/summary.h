#pragma once
// The rule-based extractive summary of a stored article: the sentence the
// article announces under a summary heading when it has one; otherwise the
// first sentence of each paragraph after boilerplate, the repeated title,
// a leading by-line and date are gone, filled up from the start of the
// body, without the first pick, cut to a byte limit on a character
// boundary.
//
// Pure, never fails, thread-safe; the patterns are compiled once per
// process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velka::summarizer {

struct SummaryOptions {
  // Most sentences taken from paragraph starts.
  std::uint64_t max_sentences = 8;
  // The fill-up target when fewer were taken.
  std::uint64_t min_sentences = 5;
  // Byte limit of the result.
  std::uint64_t max_bytes = 1800;
};

// The limits every summary of the program uses.
inline constexpr SummaryOptions kSummaryOptions{8, 5, 1800};

std::string summarize_text(std::string_view title, std::string_view content, const SummaryOptions& options);

// The sentence after the first line that starts with a summary heading
// ("executive summary", "key findings", ...), at most 1000 bytes and of
// five words or more; nothing otherwise.
std::optional<std::string> find_summary_section(std::string_view content);

// The text without boilerplate lines (by-lines, dates, share buttons,
// labels, symbol-only and very short lines); paragraphs separated by one
// empty line.
std::string drop_boilerplate_lines(std::string_view text);

// The text without a leading copy of the title, a leading by-line and a
// leading date.
std::string strip_title_byline_date(std::string_view title, std::string_view text);

}  // namespace velka::summarizer
