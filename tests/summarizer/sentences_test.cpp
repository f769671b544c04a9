/*
 * Checks how text is cut into sentences at full stops, exclamation marks and question marks, and
 * how the next visible character after a position is found. A cut depends on what follows, such as
 * an upper-case letter, a digit or a line feed, and on what stands before, since listed
 * abbreviations and decimals hold it back. Closing quotes and brackets stay with the sentence they
 * end.
 */
#include "velka-ti/summarizer/sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velka::summarizer {
namespace {

using Sentences = std::vector<std::string>;

// A digit can start a sentence, so two rules hold it back: "2. 5" is a decimal even across the
// blank, and "(fig. 3)" is kept whole by the listed word despite its bracket. A single "U" is not
// listed, so "U.S." is cut.
TEST(SplitSentences, Rules) {
  static const struct {
    const char* name;
    std::string text;
    Sentences want;
  } kCases[] = {
      {"empty", "", {}},
      {"only blanks, no-break and zero-width characters", " \t\xC2\xA0\xE2\x80\x8B\xEF\xBB\xBF\n", {}},
      {"listed abbreviation", "Dr. Smith arrived. He left.", {"Dr. Smith arrived.", "He left."}},
      {"lower case after the first dot, e.g listed", "See e.g. the report. It is long.",
       {"See e.g. the report.", "It is long."}},
      {"decimal", "Prices rose 3.5 percent. Then fell.", {"Prices rose 3.5 percent.", "Then fell."}},
      {"decimal across a blank", "Version 2. 5 items were sold.", {"Version 2. 5 items were sold."}},
      {"closing bracket stays", "He left (at last.) Then he slept.", {"He left (at last.)", "Then he slept."}},
      {"closing quotes stay", "He said \"go.\" Fine.\xE2\x80\x9D Done",
       {"He said \"go.\"", "Fine.\xE2\x80\x9D", "Done"}},
      {"lower case continues", "it ended. then it began", {"it ended. then it began"}},
      {"line feed ends", "it ended.\nthen it began", {"it ended.", "then it began"}},
      {"no blank needed", "Hello!World", {"Hello!", "World"}},
      {"unlisted single letter", "U.S. officials met.", {"U.", "S. officials met."}},
      {"abbreviation before !", "It costs 5 etc! Fine.", {"It costs 5 etc! Fine."}},
      {"abbreviation with brackets around", "See (fig. 3) now.", {"See (fig. 3) now."}},
      {"digit starts the next", "It ended. 3 more came.", {"It ended.", "3 more came."}},
      {"terminator at the end", "One. Two?", {"One.", "Two?"}},
      {"no terminator", "just words here", {"just words here"}},
      {"no-break space joins", "Mr.\xC2\xA0Smith came.", {"Mr. Smith came."}},
      {"non-ASCII upper case starts", "Fin. \xC3\x89t\xC3\xA9 vint.", {"Fin.", "\xC3\x89t\xC3\xA9 vint."}},
      {"repeated terminators", "Why?! Because.", {"Why?!", "Because."}},
      // \u01C5 is a titlecase letter, not an upper-case one.
      {"titlecase does not start a sentence", "It ended. \u01C5emal left.", {"It ended. \u01C5emal left."}},
      {"a number of another script ends the word", "As in fig\u00B2. Then more.", {"As in fig\u00B2.", "Then more."}},
  };
  for (const auto& c : kCases) EXPECT_EQ(split_sentences(c.text), c.want) << c.name;
}

TEST(SplitSentences, NextNonSpaceChar) {
  const std::string s = "a \xE3\x80\x80\xC3\xA9";  // a, blank, ideographic space, é
  auto got = next_non_space_char(s, 1);
  ASSERT_TRUE(got);
  // Positions are byte offsets: the blank is at 1 and the ideographic space fills 2 to 4, so é
  // starts at 5.
  EXPECT_EQ(got->first, 5u);
  EXPECT_EQ(got->second, U'\u00E9');
  EXPECT_FALSE(next_non_space_char("a  ", 1));
  EXPECT_FALSE(next_non_space_char("a", 1));
  EXPECT_FALSE(next_non_space_char("a", 7));
}

TEST(SplitSentences, LongInputWithoutBlanksStaysLinear) {
  // Every dot would walk back over the whole word if the splitter looked
  // back from each terminator; it must not.
  std::string s;
  for (int i = 0; i < 200000; ++i) s += "a.";
  // A lower-case letter follows each dot but the last, so all 400000 bytes are one sentence. No
  // time is measured; walking back from each dot would take some 40 billion steps and show up as a
  // stalled run.
  EXPECT_EQ(split_sentences(s), Sentences{s});
  std::string invalid(100000, '\xFF');
  invalid += ". Next";
  EXPECT_EQ(split_sentences(invalid).size(), 2u);
}

}  // namespace
}  // namespace velka::summarizer
