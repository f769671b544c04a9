/*
 * Pins the exact text written for small tables. Each test goes through render, which collects the
 * output of write in a string, and compares all of it, so borders, padding and the lack of a line
 * feed after the bottom border count.
 */
#include "shared/core/table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velka::table {
namespace {

std::string render(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::ostringstream out;
  write(out, header, rows);
  return out.str();
}

TEST(TableRender, GoldenWithCjkAndMultiLineCells) {
  // Padding goes by display columns and not bytes. The four CJK characters take 12 bytes but 8
  // columns, and "first line" sets the column width to 10, so they get two blanks of padding
  // beside the usual one on each side.
  const std::vector<std::vector<std::string>> rows = {
      {"1", "\xE5\xA8\x81\xE8\x83\x81\xE6\x83\x85\xE6\x8A\xA5", "https://a.example/x"},
      {"2", "first line\nsecond", ""},
      {"3", "caf\xC3\xA9", "u"},
  };
  const std::string got = render({"S.no", "Name", "URL"}, rows);
  const std::string want =
      "┌──────┬────────────┬─────────────────────┐\n"
      "│ S.no ┆ Name       ┆ URL                 │\n"
      "╞══════╪════════════╪═════════════════════╡\n"
      "│ 1    ┆ 威胁情报   ┆ https://a.example/x │\n"
      "├╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
      "│ 2    ┆ first line ┆                     │\n"
      "│      ┆ second     ┆                     │\n"
      "├╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
      "│ 3    ┆ café       ┆ u                   │\n"
      "└──────┴────────────┴─────────────────────┘";
  EXPECT_EQ(got, want);
}

TEST(TableRender, HeaderOnlyIsFramed) {
  // The double rule under the header is drawn even when no row follows it.
  EXPECT_EQ(render({"A", "Bb"}, {}),
            "┌───┬────┐\n"
            "│ A ┆ Bb │\n"
            "╞═══╪════╡\n"
            "└───┴────┘");
}

TEST(TableRender, WideCjkHeaderAndShortRows) {
  // A CJK header sets the width; a short row gets empty cells; an empty
  // column is two blanks wide; CRLF in a cell is one line break.
  EXPECT_EQ(render({"\xE6\x83\x85\xE6\x8A\xA5", "", "c"}, {{"a\r\nb"}}),
            "┌──────┬──┬───┐\n"
            "│ 情报 ┆  ┆ c │\n"
            "╞══════╪══╪═══╡\n"
            "│ a    ┆  ┆   │\n"
            "│ b    ┆  ┆   │\n"
            "└──────┴──┴───┘");
}

// Without columns there is no frame either, and nothing at all is written.
TEST(TableRender, EmptyTable) { EXPECT_EQ(render({}, {}), ""); }

}  // namespace
}  // namespace velka::table
