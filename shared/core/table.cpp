/*
 * Draws in two passes over the rows: draw() first finds the width of each column, then has a
 * Drawer build the lines one after another in a single buffer. Each line goes to a callback with
 * its line feed, and write() supplies the callback that passes it to the stream. The widths must
 * cover every row before the first line is drawn, since the padding is computed from them by
 * subtraction.
 */
#include "shared/core/table.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "shared/core/text.h"

namespace velka::table {

namespace {

// One kind of horizontal line: its left end, fill, crossing and right end.
struct Rule {
  // Views rather than chars, as each box character takes several bytes in UTF-8.
  std::string_view left, fill, cross, right;
};

constexpr Rule kTop{"┌", "─", "┬", "┐"};
constexpr Rule kHeaderRule{"╞", "═", "╪", "╡"};
constexpr Rule kRowRule{"├", "╌", "┼", "┤"};
constexpr Rule kBottom{"└", "─", "┴", "┘"};
constexpr std::string_view kOuterBar = "│";
constexpr std::string_view kInnerBar = "┆";

// A row split into the lines of each cell.
using CellLines = std::vector<std::vector<std::string_view>>;

// The views point into `cells`, which must outlive the result. `columns` must be at least
// cells.size(); columns without a cell keep an empty list of lines.
CellLines split_row(const std::vector<std::string>& cells, std::size_t columns) {
  CellLines out(columns);
  for (std::size_t c = 0; c < cells.size(); ++c) out[c] = text::split_lines(cells[c]);
  return out;
}

void widen(std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
  for (std::size_t c = 0; c < cells.size(); ++c) {
    for (std::string_view line : text::split_lines(cells[c])) widths[c] = std::max(widths[c], text::display_width(line));
  }
}

// Receives each drawn line, line feed included; `line` is reused.
template <class Emit>
class Drawer {
 public:
  Drawer(const std::vector<std::size_t>& widths, Emit& emit) : widths_(widths), emit_(emit) {}

  // The two extra fills stand for the blanks around the text: widths {3, 4} give runs of 5 and 6.
  void rule(const Rule& rule) {
    line_.clear();
    line_ += rule.left;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      if (c > 0) line_ += rule.cross;
      for (std::size_t i = 0; i < widths_[c] + 2; ++i) line_ += rule.fill;
    }
    line_ += rule.right;
    line_ += '\n';
    emit_(line_);
  }

  void row(const std::vector<std::string>& cells) {
    const CellLines split = split_row(cells, widths_.size());
    // Starts at 1 because an empty cell splits into no lines, and a row of empty cells must still
    // show.
    std::size_t height = 1;
    for (const auto& lines : split) height = std::max(height, lines.size());
    for (std::size_t l = 0; l < height; ++l) {
      line_.clear();
      line_ += kOuterBar;
      for (std::size_t c = 0; c < widths_.size(); ++c) {
        if (c > 0) line_ += kInnerBar;
        std::string_view text = l < split[c].size() ? split[c][l] : std::string_view();
        line_ += ' ';
        line_ += text;
        // Counted in display columns, not bytes: text of width 2 in a column of width 4 gets 3
        // blanks. The difference cannot go below zero, as widen() measured the same lines.
        line_.append(widths_[c] - text::display_width(text) + 1, ' ');
      }
      line_ += kOuterBar;
      line_ += '\n';
      emit_(line_);
    }
  }

 private:
  const std::vector<std::size_t>& widths_;
  Emit& emit_;
  std::string line_;
};

// Draws the whole table through `emit`; false when there is nothing to draw.
template <class Emit>
bool draw(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows, Emit& emit) {
  std::size_t columns = header.size();
  for (const auto& row : rows) columns = std::max(columns, row.size());
  // Rows that hold no cells still get a frame; only a table with neither columns nor rows is
  // skipped.
  if (columns == 0 && rows.empty()) return false;

  std::vector<std::size_t> widths(columns, 0);
  widen(widths, header);
  for (const auto& row : rows) widen(widths, row);

  Drawer<Emit> d(widths, emit);
  d.rule(kTop);
  d.row(header);
  d.rule(kHeaderRule);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) d.rule(kRowRule);
    d.row(rows[r]);
  }
  d.rule(kBottom);
  return true;
}

}  // namespace

void write(std::ostream& out, const std::vector<std::string>& header,
           const std::vector<std::vector<std::string>>& rows) {
  // The last line's feed is held back, as render() leaves it out.
  bool pending_feed = false;
  // Each line sends the feed owed by the one before it, so "a\n" and "b\n" go out as "a", "\n",
  // "b". The size less one cannot wrap, since every drawn line ends in a line feed.
  auto emit = [&](const std::string& line) {
    if (pending_feed) out.put('\n');
    out.write(line.data(), static_cast<std::streamsize>(line.size() - 1));
    pending_feed = true;
  };
  draw(header, rows, emit);
}

}  // namespace velka::table
