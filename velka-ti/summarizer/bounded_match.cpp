/*
 * Finds the last tail by scanning backwards, runs the pattern on the text up to there and appends
 * the rest unchanged.
 */
#include "velka-ti/summarizer/bounded_match.h"

#include "shared/core/text.h"

namespace velka::summarizer {

std::string_view up_to_last(std::string_view text, std::string_view tail) {
  if (tail.empty() || text.size() < tail.size()) return text.substr(0, 0);
  // Counts down without unsigned underflow: 10 bytes of text and a 5-byte tail try starts 5 to 0.
  for (std::size_t start = text.size() - tail.size() + 1; start-- > 0;) {
    std::size_t i = 0;
    while (i < tail.size() && text::ascii_lower(text[start + i]) == tail[i]) ++i;
    if (i == tail.size()) return text.substr(0, start + tail.size());
  }
  return text.substr(0, 0);
}

std::string replace_all_ending_with(const Regex& re, std::string_view text, std::string_view tail,
                                    std::string_view replacement) {
  std::string_view head = up_to_last(text, tail);
  std::string out = re.replace_all(head, replacement);
  out.append(text.substr(head.size()));
  return out;
}

}  // namespace velka::summarizer
