#pragma once
// The console table renderer: a framed grid drawn with box characters.
//
//   ┌─────┬──────┐
//   │ No  ┆ Name │    header row, closed by a double line
//   ╞═════╪══════╡
//   │ 1   ┆ a    │
//   ├╌╌╌╌╌┼╌╌╌╌╌╌┤    dashed line between data rows
//   │ 2   ┆ b    │
//   └─────┴──────┘
//
// Cells are left-aligned with one blank before and after the text; a column
// is as wide as its widest cell line (terminal display width, so CJK counts
// two columns); nothing is shortened or wrapped. A cell with line breaks (in
// the sense of text::split_lines) spans several lines of its row; rows with
// fewer cells than the widest row get empty cells. A table without data rows
// is the header between the top border, the double line and the bottom border.
#include <iosfwd>
#include <string>
#include <vector>

namespace velka::table {

// Writes the drawn table to `out`, lines joined by line feeds, without a
// final line feed; an empty header with no rows writes nothing. The column
// widths are measured first, then the table goes out one line at a time, so
// only one drawn line is held in memory however large the table gets. Write
// errors are left in the state of `out`.
void write(std::ostream& out, const std::vector<std::string>& header,
           const std::vector<std::vector<std::string>>& rows);

}  // namespace velka::table
