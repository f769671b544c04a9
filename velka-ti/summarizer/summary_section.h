#pragma once
// The summary a threat-research article announces itself: the paragraphs
// under its "Executive Summary" heading (or, when there is none, "The
// takeaway"), taken from the raw HTML with regular expressions.
//
// Collection stops at an end-of-article paragraph ("Additional
// Resources", "About Unit 42", "Tags ..."), or once more than three
// sentence ends ('.', '!', '?') are in; the result is cut to 1200 bytes
// without splitting a character. Character references are not decoded.
//
// Pure, never fails, thread-safe.
#include <optional>
#include <string>
#include <string_view>

namespace velka::summarizer {

// The collected summary (never empty), or nothing when the page has no
// summary heading or nothing follows it.
std::optional<std::string> extract_summary_section_html(std::string_view html);

}  // namespace velka::summarizer
