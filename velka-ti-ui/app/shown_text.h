#pragma once
// A long text as the window shows it: a job's output can run to tens of
// thousands of lines, so only its end is drawn, after a line that says how
// much came before; Copy still hands out the whole text.
#include <cstddef>
#include <string>

namespace velka::ui {

inline constexpr std::size_t kShownLines = 200;
inline constexpr std::size_t kShownBytes = 64 * 1024;

struct ShownText {
  std::string full;           // the whole text, for Copy
  std::string shown;          // what is drawn
  std::size_t hidden_lines = 0;  // lines of `full` left out of `shown`
  bool cut() const { return shown.size() != full.size() || hidden_lines != 0; }
  bool operator==(const ShownText&) const = default;
};

// `full` as drawn: when it has more than `max_lines` lines or `max_bytes`
// bytes, its last whole lines within both limits, after the line
// "… N earlier lines" (a single line longer than the byte limit keeps its
// end, from a character boundary, after "…").
ShownText shown_text(std::string full, std::size_t max_lines = kShownLines, std::size_t max_bytes = kShownBytes);

}  // namespace velka::ui
