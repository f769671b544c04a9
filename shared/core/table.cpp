#include "shared/core/table.h"

#include <algorithm>
#include <string_view>

#include "shared/core/text.h"

namespace velka::table {

namespace {

// One kind of horizontal line: its left end, fill, crossing and right end.
struct Rule {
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

CellLines split_row(const std::vector<std::string>& cells, std::size_t columns) {
  CellLines out(columns);
  for (std::size_t c = 0; c < cells.size(); ++c) out[c] = text::split_lines(cells[c]);
  return out;
}

void draw_rule(std::string& out, const Rule& rule, const std::vector<std::size_t>& widths) {
  out += rule.left;
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c > 0) out += rule.cross;
    for (std::size_t i = 0; i < widths[c] + 2; ++i) out += rule.fill;
  }
  out += rule.right;
  out += '\n';
}

void draw_row(std::string& out, const CellLines& row, const std::vector<std::size_t>& widths) {
  std::size_t height = 1;
  for (const auto& lines : row) height = std::max(height, lines.size());
  for (std::size_t l = 0; l < height; ++l) {
    out += kOuterBar;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      if (c > 0) out += kInnerBar;
      std::string_view line = l < row[c].size() ? row[c][l] : std::string_view();
      out += ' ';
      out += line;
      out.append(widths[c] - text::display_width(line) + 1, ' ');
    }
    out += kOuterBar;
    out += '\n';
  }
}

}  // namespace

std::string render(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::size_t columns = header.size();
  for (const auto& row : rows) columns = std::max(columns, row.size());
  if (columns == 0 && rows.empty()) return std::string();

  std::vector<CellLines> split;
  split.reserve(rows.size() + 1);
  split.push_back(split_row(header, columns));
  for (const auto& row : rows) split.push_back(split_row(row, columns));

  std::vector<std::size_t> widths(columns, 0);
  for (const CellLines& row : split) {
    for (std::size_t c = 0; c < columns; ++c) {
      for (std::string_view line : row[c]) widths[c] = std::max(widths[c], text::display_width(line));
    }
  }

  std::string out;
  draw_rule(out, kTop, widths);
  draw_row(out, split.front(), widths);
  draw_rule(out, kHeaderRule, widths);
  for (std::size_t r = 1; r < split.size(); ++r) {
    if (r > 1) draw_rule(out, kRowRule, widths);
    draw_row(out, split[r], widths);
  }
  draw_rule(out, kBottom, widths);
  out.pop_back();  // the caller ends the table with its own line break
  return out;
}

}  // namespace velka::table
