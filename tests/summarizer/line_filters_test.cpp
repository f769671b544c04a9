/*
 * Checks the steps that clean single lines of page text and then join them into paragraphs. A
 * blank pattern, narrow or wide, decides which characters count as blanks. The script filter turns
 * a noise line into an empty string instead of removing it, and the joining step reads that string
 * as a paragraph break.
 */
#include "velka-ti/summarizer/line_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velka::summarizer {
namespace {

// In "a \x0B b" the narrow pattern finds two single blanks around \x0B and changes nothing, while
// the wide one takes all three characters as one run.
TEST(LineFilters, NormalizeWhitespace) {
  static const struct {
    const char* line;
    const char* narrow;
    const char* wide;
  } cases[] = {
      {" \t \t", "", ""},
      {"  a \t\r b  ", "a b", "a b"},
      {"a\xC2\xA0\xC2\xA0" "b", "a\xC2\xA0\xC2\xA0" "b", "a\xC2\xA0\xC2\xA0" "b"},  // inner no-break space stays
      {"\xC2\xA0x\xC2\xA0", "x", "x"},                                           // trimmed at the ends
      {"a\x0B\x0C" "b", "a\x0B\x0C" "b", "a b"},
      {"a \x0B b", "a \x0B b", "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_line_whitespace(c.line, narrow_blank_pattern()), c.narrow) << c.line;
    EXPECT_EQ(normalize_line_whitespace(c.line, wide_blank_pattern()), c.wide) << c.line;
  }
}

TEST(LineFilters, DropScriptLines) {
  static const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"  NREUM.info = {a:1}", ""},
      {"nreum is a word here", "nreum is a word here"},
      {"x = Window.location", ""},
      {"var f = FUNCTION (a) {}", ""},
      {"beacon bam.nr-data.net sent", ""},
      {"loaded from BAM-CELL.NR-DATA.net", ""},
      {"The results are in the table.", ""},
      {"document.createElement(\"SCRIPT\")", ""},
      {"tr td { color: red }", ""},
      {"  ordinary   prose\tline ", "ordinary prose line"},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_script_lines(c.line), c.want) << c.line;
  // The table above drops this host through the default host list. With an empty list the line
  // stays, so the match rests on this argument.
  EXPECT_EQ(drop_script_lines("beacon bam.nr-data.net", MonitoringHosts{}), "beacon bam.nr-data.net");
}

TEST(LineFilters, LinesAndParagraphs) {
  // The \r goes as a trailing blank, and the last line feed adds no sixth, empty entry.
  std::vector<std::string> lines = normalize_lines("a  b\r\n c \n\n\nd\n", narrow_blank_pattern());
  EXPECT_EQ(lines, (std::vector<std::string>{"a b", "c", "", "", "d"}));
  EXPECT_EQ(join_paragraphs(lines), (std::vector<std::string>{"a b c", "d"}));
  // A line blanked by the script filter ends the paragraph like an empty one.
  std::vector<std::string> filtered;
  for (const char* l : {"one", "window.x = 1", "two"}) filtered.push_back(drop_script_lines(l));
  EXPECT_EQ(join_paragraphs(filtered), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(join_paragraphs({}).empty());
}

}  // namespace
}  // namespace velka::summarizer
