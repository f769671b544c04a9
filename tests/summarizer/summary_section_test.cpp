/*
 * Pins which text extract_summary_section_html takes out of an HTML page. A table pairs small
 * pages with the wanted text or nullopt, covering how headings match, where collection stops and
 * how markup, scripts and bad bytes come out. A second test feeds paragraphs longer than the
 * 1200-byte limit and checks the cut.
 */
#include "velka-ti/summarizer/summary_section.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velka::summarizer {
namespace {

// Paragraphs are taken whole until there are enough sentences: after "One. Two." the next
// paragraph still joins, after four sentences "Five." stays out, and a first paragraph of five is
// not shortened.
TEST(SummarySection, Collection) {
  static const struct {
    const char* name;
    std::string html;
    // nullopt covers both a page with no matching heading and a heading with nothing after it.
    std::optional<std::string> want;
  } cases[] = {
      {"two paragraphs of two sentences",
       "<h2>Executive Summary</h2><p>One. Two.</p><p>Three. Four.</p><p>Five.</p>",
       "One. Two. Three. Four."},
      {"five sentences in the first", "<h2>Executive Summary</h2><p>A. B. C. D. E.</p><p>F.</p>",
       "A. B. C. D. E."},
      {"label with colon is no heading", "<p><b>Executive Summary:</b> text here.</p><p>More.</p>",
       std::nullopt},
      {"capitals and blanks", "<h3>EXECUTIVE    SUMMARY</h3><p>Body.</p>", "Body."},
      {"executive summary wins over the takeaway",
       "<h2>The takeaway</h2><p>Takeaway.</p><h2>Executive Summary</h2><p>Summary.</p>", "Summary."},
      {"the takeaway alone", "<h2>The  Takeaway</h2><p>Takeaway.</p>", "Takeaway."},
      {"end marker", "<h2>Executive Summary</h2><p>One.</p><p>ADDITIONAL Resources and more</p><p>x</p>",
       "One."},
      {"tags word with colon is no end", "<h2>Executive Summary</h2><p>One.</p><p>Tags: a, b</p>",
       "One. Tags: a, b"},
      {"tags alone ends", "<h2>Executive Summary</h2><p>One.</p><p>Tags</p><p>Two.</p>", "One."},
      {"heading last", "<p>Intro.</p><h2>Executive Summary</h2>", std::nullopt},
      {"abbreviations count", "<h2>Executive Summary</h2><p>Use e.g. this.</p><p>Never.</p>",
       "Use e.g. this. Never."},
      {"inline markup does not split, scripts vanish",
       "<h2>Executive Summary</h2><script>var a = '<p>x</p>';</script><style>p{}</style>"
       "<p>A <b>bold</b> claim.</p>",
       "A bold claim."},
      {"references not decoded, no-break space is",
       "<h2>Executive\xC2\xA0Summary</h2><p>A&nbsp;B.</p>", "A&nbsp;B."},
      {"no heading", "<p>Just text.</p>", std::nullopt},
      {"invalid UTF-8 still strips scripts",
       "<h2>Executive Summary</h2><p>\xFF ok.</p><script>leak()</script>", "\xEF\xBF\xBD ok."},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_summary_section_html(c.html), c.want) << c.name;
}

TEST(SummarySection, CutNeverSplitsACharacter) {
  // A two-byte character at byte 1199: the cut moves back to 1199.
  const std::string head(1199, 'a');
  // 1199 letters and two bytes make 1201, so a plain cut at 1200 would keep the lead byte C3
  // alone.
  const std::string html = "<h2>Executive Summary</h2><p>" + head + "\xC3\xA9" + "bbbb</p>";
  EXPECT_EQ(extract_summary_section_html(html), head);
  // One-byte letters allow a cut at exactly 1200, which shows that the limit itself is not 1199.
  const std::string longer(1300, 'a');
  EXPECT_EQ(extract_summary_section_html("<h2>Executive Summary</h2><p>" + longer + "</p>"),
            std::string(1200, 'a'));
}

}  // namespace
}  // namespace velka::summarizer
