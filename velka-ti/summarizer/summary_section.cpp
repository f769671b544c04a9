/*
 * Pulls the text below an "Executive Summary" or "The Takeaway" heading out of a page's HTML. The
 * markup is first flattened to paragraphs, the heading is looked up among them, and the paragraphs
 * after it are joined until an end marker, enough sentence marks or the end of the page. A heading
 * counts only when it fills a paragraph by itself, so the result depends on block tags having
 * become breaks.
 */
#include "velka-ti/summarizer/summary_section.h"

#include <cstddef>
#include <vector>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/summarizer/bounded_match.h"
#include "velka-ti/summarizer/line_filters.h"
#include "velka-ti/summarizer/site_text.h"

namespace velka::summarizer {

namespace {

constexpr std::size_t kMaxSummaryBytes = 1200;
constexpr std::size_t kMaxSentenceEnds = 3;

// The page as paragraphs of plain text: block tags become paragraph
// breaks, script and style go, other tags become blanks.
std::vector<std::string> page_paragraphs(std::string_view html) {
  static const Regex script("(?is)<script[^>]*>.*?</script>");
  static const Regex style("(?is)<style[^>]*>.*?</style>");
  // The regex engine refuses ill-formed UTF-8; repair it first so that a
  // stray byte cannot keep the markup in.
  std::string s = block_tags_to_breaks(text::replace_all(text::to_valid_utf8(html), "\xC2\xA0", " "));
  s = replace_all_ending_with(script, s, "cript>", " ");
  s = replace_all_ending_with(style, s, "tyle>", " ");
  // Must come after the script and style steps: with their tags already gone, those patterns would
  // find nothing and the code between the tags would stay as text.
  s = markup_tag_pattern().replace_all(s, " ");
  return join_paragraphs(normalize_lines(s, narrow_blank_pattern()));
}

// Index of the heading paragraph, or paragraphs.size() when there is none.
std::size_t find_heading(const std::vector<std::string>& paragraphs) {
  static const Regex headings[] = {
      Regex("(?i)^\\s*executive\\s+summary\\s*$", Regex::kUnicodeClasses),
      Regex("(?i)^\\s*the\\s+takeaway\\s*$", Regex::kUnicodeClasses),
  };
  // The outer loop runs over the headings, so an "Executive Summary" anywhere wins over an earlier
  // "The Takeaway".
  for (const Regex& heading : headings) {
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      if (heading.search(paragraphs[i])) return i;
    }
  }
  return paragraphs.size();
}

bool is_end_marker(std::string_view paragraph) {
  static constexpr std::string_view kEndPrefixes[] = {
      "additional resources", "about unit 42", "about unit42", "tags "};
  const std::string lower = text::unicode_lower(paragraph);
  // The prefix "tags " ends with a blank to spare longer words, so a bare "Tags" needs this test.
  if (lower == "tags") return true;
  for (std::string_view prefix : kEndPrefixes) {
    if (lower.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::size_t count_sentence_ends(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (c == '.' || c == '!' || c == '?') ? 1 : 0;
  return n;
}

}  // namespace

std::optional<std::string> extract_summary_section_html(std::string_view html) {
  const std::vector<std::string> paragraphs = page_paragraphs(html);
  const std::size_t heading = find_heading(paragraphs);
  if (heading == paragraphs.size()) return std::nullopt;

  std::string summary;
  std::size_t sentence_ends = 0;
  for (std::size_t i = heading + 1; i < paragraphs.size(); ++i) {
    std::string_view p = text::trim(paragraphs[i]);
    if (p.empty()) continue;
    if (is_end_marker(p)) break;
    if (!summary.empty()) summary += ' ';
    summary.append(p);
    sentence_ends += count_sentence_ends(p);
    // Tested after appending, so paragraphs are kept whole: with 2, 1 and 2 marks the sums are 2,
    // 3 and 5, and the third paragraph is the last one taken.
    if (sentence_ends > kMaxSentenceEnds) break;
  }
  if (summary.empty()) return std::nullopt;
  return std::string(text::cut_at_byte_limit(summary, kMaxSummaryBytes));
}

}  // namespace velka::summarizer
