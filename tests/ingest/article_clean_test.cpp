/*
 * Tests the cleaner that reduces an article page to its prose, and the two checks that tell prose
 * from headings and from script text. A page with an Executive Summary heading gives only that
 * section; other pages give their headings and paragraphs in page order. Too little prose gives an
 * empty string rather than a poor text. Most inputs are built from generated sentences of exact
 * length, because the rules depend on counts of bytes and letters.
 */
#include "velka-ti/ingest/article_clean.h"

#include <gtest/gtest.h>

#include <string>

namespace velka::ingest {
namespace {

// A prose sentence of `n` bytes ("aaaa ... a." style), lower case.
std::string prose(std::size_t n, char letter = 'a') {
  // The loop stops two bytes short, leaving room for the last letter and the full stop, so the
  // result has exactly n bytes for n of 2 or more. Every sixth byte in the loop is a space: 150
  // bytes hold 24 spaces, 125 letters and the stop.
  std::string s;
  while (s.size() + 2 < n) s += (s.size() % 6 == 5) ? ' ' : letter;
  s += letter;
  s += '.';
  return s;
}

// A first paragraph below 240 bytes is joined with the next prose one by a space, and a third is
// never added: 150 bytes take a second, 240 do not. Capitals, promotion and very short lines are
// passed over when looking for either. Script content is removed before paragraphs are sought, so
// markup inside a string is not mistaken for one.
TEST(CleanArticle, ExecutiveSummarySection) {
  // With 125 letters, one such paragraph clears the minimum of 120 alone. Different letters show
  // which paragraphs were kept.
  const std::string p1 = prose(150, 'a');
  const std::string p2 = prose(150, 'b');
  const std::string p3 = prose(150, 'c');
  static const struct {
    const char* name;
    std::string html;
    std::string want;
  } cases[] = {
      {"section ends at the next h2; short first gets the next",
       "<h2>Executive Summary</h2><p>" + p1 + "</p><p>" + p2 + "</p><p>" + p3 +
           "</p><h2>More</h2><p>after</p>",
       p1 + " " + p2},
      {"heading in any case, line break, inner tags",
       "<H3 class=x><strong>EXECUTIVE\n  summary</strong></H3><p>" + p1 + "</p>", p1},
      {"first prose is followed by the next prose, never itself",
       "<h2>Executive Summary</h2><p>ALL CAPS LINE WITH MANY WORDS IN IT TO MAKE TWELVE OF THEM NOW</p>"
       "<p>" + p1 + "</p><p>NO</p><p>" + p2 + "</p>",
       p1 + " " + p2},
      {"240 bytes or more: no second paragraph",
       "<h2>Executive Summary</h2><p>" + prose(240) + "</p><p>" + p2 + "</p>", prose(240)},
      {"chrome and promotion paragraphs dropped",
       "<h2>Executive Summary</h2><p>Watch the video now.</p><p>Try Prisma today.</p><p>" + p1 + "</p>",
       p1},
      {"all paragraphs chrome: block-tag fallback",
       "<h2>Executive Summary</h2><div>" + p1 + "</div><p>subscribe here</p>", p1},
      {"scripts never count",
       "<h2>Executive Summary</h2><script>var p = '<p>" + p3 + "</p>';</script><p>" + p1 + "</p>", p1},
      {"character references stay", "<h2>Executive Summary</h2><p>" + p1 + " R&amp;D.</p>",
       p1 + " R&amp;D."},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_article_html(c.html), c.want) << c.name;
}

TEST(CleanArticle, SummaryLimits) {
  // 119 letters: too little prose.
  std::string few(119, 'a');
  // The space and the full stop bring the text to 121 bytes but still 119 letters, so it is
  // letters that count.
  few.insert(60, " ");
  few += ".";
  EXPECT_EQ(clean_article_html("<h2>Executive Summary</h2><p>" + few + "</p>"), "");
  // The 120th letter, which is just enough.
  few.insert(0, "a");
  EXPECT_EQ(clean_article_html("<h2>Executive Summary</h2><p>" + few + "</p>"), few);

  // Cut to 1500 bytes, never inside a character: a three-byte character at
  // byte 1499 moves the cut to 1499.
  const std::string s = prose(1499) + "\xE2\x82\xAC" + std::string(500, 'z') + ".";
  // The character fills bytes 1499 to 1501 counted from 0, so a plain cut to 1500 bytes would keep
  // its first byte alone.
  EXPECT_EQ(clean_article_html("<h2>Executive Summary</h2><p>" + s + "</p>"), prose(1499));
}

// Blocks are joined by blank lines. A heading stays however short it is, while "short 9b." is
// dropped as a paragraph. Without headings or paragraphs the text of the whole page is used, title
// included, with tags turned into spaces. A sentence of 80 bytes has 66 letters, so two of them
// give 132.
TEST(CleanArticle, PageOrderWithoutSummaryHeading) {
  const std::string p1 = prose(80, 'a');
  const std::string p2 = prose(80, 'b');
  static const struct {
    const char* name;
    std::string html;
    std::string want;
  } cases[] = {
      {"headings and paragraphs in page order",
       "<h3>Why</h3><p>" + p1 + "</p><h2>IoC</h2><p>short 9b.</p><p>" + p2 + "</p>",
       "Why\n\n" + p1 + "\n\nIoC\n\n" + p2},
      {"short chrome dropped, headings never",
       "<h2>Video</h2><p>" + p1 + "</p><p>please subscribe to our list</p><p>" + p2 + "</p>",
       "Video\n\n" + p1 + "\n\n" + p2},
      {"no elements: the whole cleaned page",
       "<title>T</title><span>" + p1 + "</span><b>" + p2 + "</b><script>var secret=1;</script>",
       "T " + p1 + " " + p2},
      {"too few letters", "<p>just a few words here.</p><div>and more</div>", ""},
      {"comments, styles, noscript and links removed",
       "<link rel=x href=y><!-- <p>" + p2 + "</p> --><style>p{}</style><noscript><p>" + p2 +
           "</p></noscript><p>" + p1 + "</p><p>" + prose(80, 'c') + "</p>",
       p1 + "\n\n" + prose(80, 'c')},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_article_html(c.html), c.want) << c.name;
}

TEST(CleanArticle, HostileInputDoesNotBreak) {
  // Invalid UTF-8 must not keep the scripts in.
  const std::string html = "<p>\xFF" + prose(150) + "</p><script>var leaked = 1;</script>";
  // Only presence and absence are checked, so the form in which the invalid byte comes out is left
  // open.
  const std::string got = clean_article_html(html);
  EXPECT_EQ(got.find("leaked"), std::string::npos);
  EXPECT_NE(got.find(prose(150)), std::string::npos);
  EXPECT_EQ(clean_article_html(""), "");
  EXPECT_EQ(clean_article_html(std::string(200000, '<')), "");
  // Unclosed elements by the thousand (each would otherwise make the engine
  // scan to the end of the page).
  for (const char* unit : {"<h2>", "<h3 a>", "<p>", "<script>", "<!--", "<h2><b>"}) {
    std::string page;
    while (page.size() < 200000) page += unit;
    // The units hold no text of their own, so an empty result is the right answer.
    EXPECT_EQ(clean_article_html(page), "") << unit;
  }
}

// A paragraph passes with closing punctuation or with twelve words, but it needs letters and must
// not be all capitals. Letters outside ASCII count too. Script noise needs both a marker such as
// "var " in its exact case and dense punctuation, so a sentence that merely mentions
// document.write is kept. In the last row the marker starts at byte 821, beyond the part that is
// searched.
TEST(ProseAndNoise, Tests) {
  static const struct {
    const char* text;
    bool prose;
  } paragraphs[] = {
      {"THIS IS A HEADING LINE WRITTEN IN CAPITALS WITH TWELVE WORDS IN ALL", false},
      {"Short sentence.", true},
      {"one two three four five six seven eight nine ten eleven twelve", true},
      {"one two three", false},
      {"1234 5678.", false},
      {"", false},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.", true},  // Cyrillic "Привет."
  };
  for (const auto& c : paragraphs) EXPECT_EQ(is_prose_paragraph(c.text), c.prose) << c.text;

  static const struct {
    std::string text;
    bool noise;
  } texts[] = {
      {"var cfg = {\"a\": 1, \"b\": [2, 3, 4], \"c\": {\"d\": 5}};", true},
      {"The loader calls document.write to inject its payload into the page of the victim.", false},
      {"", false},
      {"Var cfg = {\"a\": 1, \"b\": [2, 3, 4], \"c\": {\"d\": 5}};", false},
      {"{1:2,3:4,5:6,7:8,9:0}" + std::string(800, ' ') + "var x", false},  // marker after 800
  };
  // The result is compared as a yes or no verdict on the whole text.
  for (const auto& c : texts) EXPECT_EQ(drop_script_noise_lines(c.text), c.noise) << c.text;
}

}  // namespace
}  // namespace velka::ingest
