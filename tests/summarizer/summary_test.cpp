/*
 * Checks how a summary is made from plain text, first step by step and then as a whole. The
 * helpers find a headed summary section, drop boilerplate lines and strip a leading title, by-line
 * and date; the SummarizeText tests then show the same rules at work together with the picking of
 * sentences. Most cases sit in tables of name, input and wanted result, while built inputs cover
 * the byte limits and very long lines.
 */
#include "velka-ti/summarizer/summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/core/text.h"

namespace velka::summarizer {
namespace {

// The text may start on the heading's own line or on the next one, and it ends at the first full
// stop. Length decides whether it counts: the refused candidates "few words only here" and "Four
// words only here." have four words, while "We saw four loaders in the wild." has seven and
// passes.
TEST(FindSummarySection, Headings) {
  static const struct {
    const char* name;
    std::string content;
    std::optional<std::string> want;
  } kCases[] = {
      {"sentence after the heading, line breaks joined",
       "Intro line.\nKey Findings:\nThe actor used three new loaders\nagainst banks. More text.",
       "The actor used three new loaders against banks."},
      {"dashes and colons after the heading go", "Summary \xE2\x80\x94 : the group sent many lures to staff.",
       "the group sent many lures to staff."},
      {"prefix match", "  Overview of the campaign and its five stages.", "of the campaign and its five stages."},
      {"carriage returns are line ends", "x\r\nHighlights\r\nWe saw four loaders in the wild.",
       "We saw four loaders in the wild."},
      {"short without full stop", "Summary\nfew words only here", std::nullopt},
      {"fewer than five words", "Summary: Four words only here.", std::nullopt},
      {"later headings are not tried", "Summary: no.\nKey findings: the group sent many lures to staff.",
       std::nullopt},
      {"no heading", "Nothing announced here.\nAt all.", std::nullopt},
      {"no full stop: the rest to the end",
       "In brief\nthe actors kept changing their servers and their lures for weeks",
       "the actors kept changing their servers and their lures for weeks"},
  };
  for (const auto& c : kCases) EXPECT_EQ(find_summary_section(c.content), c.want) << c.name;
}

TEST(FindSummarySection, CutAtThousandBytesOnCharacter) {
  // The loop stops at 1002 bytes (2 + 200 * 5) and the resize cuts that to 999, ending in "wo".
  // The two-byte character then fills bytes 999 and 1000, so a cut at 1000 would split it and the
  // result must be 999 bytes long.
  std::string rest = "a ";
  while (rest.size() < 999) rest += "word ";
  rest.resize(999);
  // With no full stop the section would run to the end of the text, so the byte limit is what ends
  // it.
  rest += "\xC3\xA9 and more without a stop";
  auto got = find_summary_section("Summary: " + rest);
  // An assertion rather than an expectation, because the checks below dereference the optional.
  ASSERT_TRUE(got);
  EXPECT_LE(got->size(), 1000u);
  EXPECT_TRUE(text::is_valid_utf8(*got));
  EXPECT_EQ(*got, std::string(text::trim(rest.substr(0, 999))));
}

// Blank lines matter here because summarize_text picks a lead sentence per paragraph: a dropped
// line must not leave one behind, or it would split a paragraph in two. Some words drop a line
// only when it is short: "email" goes with a line of four words and stays in one of eleven.
TEST(DropBoilerplateLines, Lines) {
  static const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"share, network, short, updated, symbols dropped",
       "Share\nFacebook\n5 min\nUpdated: yesterday\n----------\nThe body line stays here.",
       "The body line stays here."},
      {"by-lines and dates", "By Jane Doe\n12 March 2024\nMarch 3, 2025 at noon\n10:30 am UTC\nBody text line.",
       "Body text line."},
      {"long line mentioning email survives",
       "Send the samples by email to our team for analysis please.",
       "Send the samples by email to our team for analysis please."},
      {"short line mentioning email dropped", "Contact us by email", ""},
      {"paragraph breaks collapse, none at the start",
       "\n\nFirst line here.\nSecond line here.\n\n\n\nThird line here.\n\n",
       "First line here.\nSecond line here.\n\nThird line here."},
      {"dropped line leaves no trace", "First line here.\nTwitter\nSecond line here.",
       "First line here.\nSecond line here."},
      {"editor's note and calls to action", "Editor\xE2\x80\x99s note: old\nLearn more\nReal content line.",
       "Real content line."},
      {"only boilerplate", "Share this\nTable of Contents\nminute read\n1 Jan 2024", ""},
      // e and a combining acute accent: the mark belongs to the word.
      {"by-line with a decomposed letter", "By Jose\u0301 Luis\nBody text line.", "Body text line."},
      {"share word continued by a mark", "Share\u0301 of the market", "Share\u0301 of the market"},
  };
  for (const auto& c : kCases) EXPECT_EQ(drop_boilerplate_lines(c.text), c.want) << c.name;
}

// Title, by-line and date are taken off in that order, each only at the start of what is left, so
// "Loader" inside "The Loader spreads." stays. A by-line takes the rest of its line along: nothing
// remains of "By Ana Lopez - the loader spreads.", while text on the next line survives.
TEST(StripTitleBylineDate, Leads) {
  static const struct {
    const char* name;
    std::string title;
    std::string text;
    std::string want;
  } kCases[] = {
      {"title in another case", "New Loader Found", "  new loader found\nThe loader spreads.", "The loader spreads."},
      {"by-line", "", "By Jane Doe\nThe loader spreads.", "The loader spreads."},
      {"written by, to the line end", "", "Written by Ana Lopez\nThe loader spreads.", "The loader spreads."},
      {"the by-line class runs on over words", "", "By Ana Lopez - the loader spreads.", ""},
      {"date phrase", "", "12/05/2024 - in Threat Research\nThe loader spreads.", "The loader spreads."},
      {"title elsewhere stays", "Loader", "The Loader spreads.", "The Loader spreads."},
      {"all three", "T", "T\nBy Jane Doe\n1/2/24 Body.", "Body."},
      {"by-line with a decomposed letter", "", "By Jose\u0301 Luis\nThe loader spreads.", "The loader spreads."},
  };
  for (const auto& c : kCases) EXPECT_EQ(strip_title_byline_date(c.title, c.text), c.want) << c.name;
}

// Without a summary heading, the picks are the lead sentence of each paragraph, then body
// sentences from the top until there are five. The first sentence of the joined picks is dropped.
// Alpha and Beta thus give Alpha, Beta, Alpha, Beta and, after the drop, Beta, Alpha, Beta;
// repeats are kept. Two picks without a full stop join into one sentence, and then nothing is
// dropped.
TEST(SummarizeText, Rules) {
  static const struct {
    const char* name;
    std::string title;
    std::string content;
    std::string want;
  } kCases[] = {
      {"heading shortcut ignores the rest", "T",
       "Executive Summary\nThe group targets hospitals with a new loader.\n\nOther paragraph here.",
       "The group targets hospitals with a new loader."},
      {"two one-sentence paragraphs: filled to five, first dropped", "",
       "Alpha goes first.\n\nBeta comes next.",
       // The body has only two sentences: the fill-up stops at four picks.
       "Beta comes next. Alpha goes first. Beta comes next."},
      {"first sentence of each paragraph, first dropped", "",
       "One starts. One more.\n\nTwo starts. Two more.\n\nThree starts.\n\nFour starts.\n\nFive starts.\n\nSix "
       "starts.",
       "Two starts. Three starts. Four starts. Five starts. Six starts."},
      {"a single joined sentence is kept whole", "", "only one sentence here without end",
       "only one sentence here without end only one sentence here without end"},
      {"a lead ending with a colon takes the next line without its list marker", "",
       "Intro text here.\n\nSteps:\n- 1) drop a file\n- then wait:",
       "Steps:\n- 1) drop a file\n- then wait: drop a file Intro text here. Steps:\n- 1) drop a file\n- then "
       "wait:"},
      {"a lead in the middle of a paragraph has no colon rule", "",
       "Intro text here.\n\nThe loader does this:\n* drops a file\n\nThird para here.\n\nFourth para "
       "here.\n\nFifth para here.",
       "The loader does this:\n* drops a file Third para here. Fourth para here. Fifth para here."},
      {"title, by-line and boilerplate gone first", "Big News",
       "Big News\nBy Jane Doe\nShare\n\nFirst real sentence.\n\nSecond real sentence.\n\nThird real "
       "sentence.\n\nFourth real sentence.\n\nFifth real sentence.",
       "Second real sentence. Third real sentence. Fourth real sentence. Fifth real sentence."},
      {"only boilerplate", "T", "Share\nFacebook\nTable of contents\n12 May 2024", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(summarize_text(c.title, c.content, kSummaryOptions), c.want) << c.name;
}

TEST(SummarizeText, MaxSentencesStopsThePicks) {
  std::string content;
  // Twelve paragraphs, A to L, offer more leads than are allowed. The picks end at eight, A to H,
  // and dropping the first leaves the seven from B to H.
  for (int i = 0; i < 12; ++i) content += "Paragraph " + std::string(1, static_cast<char>('A' + i)) + " here.\n\n";
  EXPECT_EQ(summarize_text("", content, kSummaryOptions),
            "Paragraph B here. Paragraph C here. Paragraph D here. Paragraph E here. Paragraph F here. "
            "Paragraph G here. Paragraph H here.");
}

TEST(SummarizeText, ByteCutOnCharacterBoundary) {
  // Two-byte characters: the limit falls inside one for an odd cut.
  std::string word;
  for (int i = 0; i < 50; ++i) word += "\xC3\xA9";
  std::string content;
  // Each sentence is 205 bytes: "P0 ", two words of 100 bytes, the blank between them and the full
  // stop.
  for (int i = 0; i < 8; ++i) content += "P" + std::to_string(i) + " " + word + " " + word + ".\n\n";
  // All eight sentences joined by blanks are 1647 bytes, so 1800 cuts nothing. In the second
  // sentence kept, characters start at the odd offsets from 209 on: 300 falls inside the one at
  // 299, while 301 ends right after it. 7 leaves room for "P1 " and two characters.
  for (std::uint64_t limit : {1800u, 301u, 300u, 7u}) {
    SummaryOptions o = kSummaryOptions;
    o.max_bytes = limit;
    std::string got = summarize_text("", content, o);
    EXPECT_LE(got.size(), limit) << limit;
    EXPECT_TRUE(text::is_valid_utf8(got)) << limit;
    // This holds even at limit 7, so the first pick is dropped before the cut; the other way
    // round, P0 would use up the bytes.
    EXPECT_EQ(got.substr(0, 3), "P1 ") << limit;
  }
}

TEST(SummarizeText, LongLinesStayLinear) {
  // A 200 KB line that starts like a date, a by-line, a date phrase or a
  // rule: each line pattern makes one anchored attempt. The line is no
  // boilerplate; it joins the first real sentence, and that pick is dropped.
  const std::string tail = "\n\nFirst real sentence.\n\nSecond real sentence.";
  // No time is measured. A pattern retried from each of the 200,000 positions to the line end
  // would need some 20 billion steps, and the test would visibly hang.
  for (const std::string& head : {"Jan" + std::string(200000, 'x'), "By J" + std::string(200000, 'o'),
                                  "12/12/2024 - in " + std::string(200000, 'a'), std::string(200000, '-') + "x"}) {
    // rfind with position 0 only asks whether the result starts with this text. The blank at its
    // end is there because filled-up sentences follow, which are not compared.
    EXPECT_EQ(summarize_text("", head + tail, kSummaryOptions).rfind("Second real sentence. ", 0), 0u)
        << head.substr(0, 20);
  }
}

}  // namespace
}  // namespace velka::summarizer
