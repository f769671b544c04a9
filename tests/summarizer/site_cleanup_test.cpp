/*
 * Checks the clean-ups for several kinds of publisher pages, each called directly on a short text.
 * Several of them work alike: they drop lines or paragraphs that look like page chrome, choose the
 * best remaining paragraph or run of paragraphs, and fall back when nothing qualifies. The
 * fallback differs from one to the next and may be no value, an empty string or the whole input.
 * Three of them take the hosts they look for from kTestSites, so their expectations are tied to
 * those literals.
 */
#include "velka-ti/summarizer/site_cleanup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/core/text.h"

namespace velka::summarizer {
namespace {

// Test hosts for the literals the clean-ups look for.
constexpr PublisherHosts kTestSites{
    .tag_manager_host = "tags.test",
    .analytics_beacon_host = "beacon.test",
    .monitoring_beacon_host = "mon.test",
    .detection_theme_url = "https://vendor.test/theme",
    .json_ld_vocabulary = "https://vocab.test",
};

// All words are equal, so sizes are easy to work out: n words of k letters take n * (k + 1) - 1
// bytes.
std::string words(int n, const std::string& word = "word") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
  return out;
}

// The line after "by" names the author, with empty lines between them skipped. Later lines that
// hold just this name, in another case or twice over, go too, but a line that merely starts with
// it stays. A short line needs a capital letter to stay, as "APT29" has; seven lower-case words do
// not. Repeats are compared with the line just before, so "Alpha line" returns after "Beta line".
TEST(NewsSiteNav, Lines) {
  static const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"earliest cut marker wins", "Body line of the story here.\nRelated Stories\nx\nMore Like This\ny",
       "Body line of the story here."},
      {"Read more is not a marker", "Body line of the story here.\nRead more",
       "Body line of the story here.\nRead more"},
      {"menu lines", "Threat Intelligence\nHome\nData Breach News Today\nAI Security\nBody line here now.",
       "AI Security\nBody line here now."},
      {"author and its repeats", "by\n\nJane Doe\nJANE DOE\nJane Doe Jane Doe\nJane Doe wrote this story\nBody.",
       "Jane Doe wrote this story\nBody."},
      {"dates stay, share buttons go", "March 3, 2025\nFacebook\ncopy link\nLinkedIn", "March 3, 2025"},
      {"short lines without capitals go", "APT29\nclick here\n3 min read\nlower case words but more than three",
       "APT29\nlower case words but more than three"},
      {"consecutive repeats once", "Alpha line\nAlpha line\nBeta line\nAlpha line", "Alpha line\nBeta line\nAlpha line"},
      {"a titlecase letter is no capital", "\u01C5emal\nBody line here now.", "Body line here now."},
      {"empty", "", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(clean_news_site_nav(c.text), c.want) << c.name;
}

// Markers are matched as plain text, so prose with "document." and "window." counts as junk, while
// ajax_url by itself is not enough.
TEST(ScriptJunk, Markers) {
  EXPECT_TRUE(looks_like_script_junk("var main_site_url = x; jQuery(document).ready"));
  EXPECT_TRUE(looks_like_script_junk("The dropper opened a document. A window. appeared"));
  EXPECT_FALSE(looks_like_script_junk("only ajax_url here"));
  EXPECT_FALSE(looks_like_script_junk(""));
}

TEST(ThreatResearchPage, Blocks) {
  // p40 has 234 bytes, p250 has 249 and p20 has 114, so each one alone is below the 300-byte mark.
  const std::string p40 = words(39, "alpha") + ".";
  const std::string p250 = words(49, "beta") + " end.";  // under 300 bytes
  const std::string p20 = words(19, "gamma") + ".";
  // In the fallback case two p20 blocks and a blank make 229 bytes, still under 300, yet the p40
  // behind "short" is not added. In the last case "Back to top" is glued to the paragraph and has
  // to start a new line, or the chrome would come along with the summary.
  static const struct {
    const char* name;
    std::string text;
    std::optional<std::string> want;
  } kCases[] = {
      {"after the heading, a short line skipped", "Intro\n\nExecutive Summary\n\nShort line\n\n" + p40 + "\n\nTail",
       p40},
      {"a short block takes the next passing one", "A\n\nExecutive Summary\n\n" + p250 + "\n\n" + p20 + "\n\nZ",
       p250 + " " + p20},
      {"heading without a passing block falls back", "The takeaway\n\nshort\n\nnope\n\n" + words(3),
       std::nullopt},
      {"mentioned heading", "We give an executive summary below of it\n\nx\n\n" + p40 + "\n\ny", p40},
      {"few paragraphs: split at lines", "Executive Summary\n" + p40 + "\nz", p40},
      {"chrome and labels never pass",
       "One\n\nWe saw a high volume of attacks " + words(12) + ".\n\nTags: " + words(12) + ".\n\nNote: " +
           words(12) + ".\n\n1. " + words(12) + ".\n\n- " + words(12) + ".\n\n{" + words(12) + ".",
       std::nullopt},
      {"fallback appends while under 300 bytes", "A\n\nB\n\n" + p20 + "\n\n" + p20 + "\n\nshort\n\n" + p40,
       p20 + " " + p20},
      {"markers break lines", "x\n\n" + p20 + "Back to topRelated Articles " + words(20), p20},
  };
  for (const auto& c : kCases) EXPECT_EQ(summarize_threat_research_page(c.text), c.want) << c.name;
}

TEST(ThreatResearchPage, SummaryBlockTest) {
  // Twelve words, 58 bytes, letters and blanks only.
  const std::string twelve = "Alpha beta gamma delta eps zeta eta theta iota kap lam mu";
  // Cutting at the last blank removes one word. The next two checks show that twelve words still
  // fail without punctuation and that a full stop is enough to let them pass.
  EXPECT_FALSE(is_research_summary_block(twelve.substr(0, twelve.rfind(' '))));  // 11 words
  EXPECT_FALSE(is_research_summary_block(twelve));                               // heading-like, short
  EXPECT_TRUE(is_research_summary_block(twelve + "."));
  EXPECT_FALSE(is_research_summary_block("Recent " + twelve + "."));
  EXPECT_FALSE(is_research_summary_block(twelve + " document.write"));
  EXPECT_TRUE(is_research_page_chrome_line("Share on LinkedIn"));
  EXPECT_FALSE(is_research_page_chrome_line("Shared hosting abuse"));
}

// A paragraph that opens with a date like "Jan 5, 2024" beats longer ones. Otherwise the number of
// letters decides, and on a tie, here 20 each, the later paragraph wins. Digits do not count, so
// 80 Arabic-Indic digits lose to a sentence of 27 letters.
TEST(AvResearchBlog, Paragraphs) {
  // If the line filter leaves nothing, the whole input comes back with its blanks collapsed but
  // its line feeds kept.
  static const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"empty", "", ""},
      {"every line filtered: whole text collapsed", "Posted on  Monday\nSubscribe", "Posted on Monday\nSubscribe"},
      {"Tags: APT stays, Tags:APT goes", "Tags: APT\nTags:APT\nThanks for reading\nThanksgiving plans for the team",
       "Tags: APT Thanksgiving plans for the team"},
      {"short label lines go", "Share on X\nRead more, here\nAbout Us", "Read more, here"},
      {"dated paragraph beats a longer one",
       "A much longer paragraph with many many letters in it all along.\n\nJan 5, 2024 The group came back.",
       "Jan 5, 2024 The group came back."},
      {"long month names are no date opening",
       "January 5, 2024 short.\n\nA much longer paragraph with many many letters in it.",
       "A much longer paragraph with many many letters in it."},
      {"leading day-month-year removed", "12 March 2024 5 minute read The campaign grew.",
       "5 minute read The campaign grew."},
      {"equal counts: the later", "Aaaa bbbb cccc dddd eeee.\n\nFfff gggg hhhh iiii jjjj.", "Ffff gggg hhhh iiii jjjj."},
      {"no-break spaces are blanks", "Share\xC2\xA0on X\n\nThe body\xC2\xA0text goes on here.",
       "The body text goes on here."},
      {"fallback holds ordinary blanks", "Posted on\xC2\xA0Monday", "Posted on Monday"},
      {"digits of other scripts are no letters",
       "The loader wrote a task and slept.\n\n" + words(40, "\u0663\u0664"), "The loader wrote a task and slept."},
  };
  for (const auto& c : kCases) EXPECT_EQ(clean_av_research_blog(c.text), c.want) << c.name;
}

TEST(TrackerBoilerplate, Paragraphs) {
  // 25 words of three letters give 75 letters, and the 22 words of four below give 88; both
  // paragraphs reach the 20-word limit for long ones.
  const std::string p25 = words(25, "abc");
  const std::string p22 = words(22, "abcd");
  // Without a paragraph of 20 words, the letters decide among all: "longer but short" has 14 and
  // "short one" has 8. Symbol lines go only while short, so four dashes are dropped and 41 stay.
  static const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"empty", "", ""},
      {"tracker lines dropped, host from the table", "x tags.test y\nwindow.addEventListener('x')\n" + p25, p25},
      {"a marker paragraph is never best", p25 + " <iframe\n\n" + p22, p22},
      {"no paragraph of 20 words: most alphabetic of all", "short one\n\nlonger but short\n\na", "longer but short"},
      {"symbol lines dropped, long rules stay", "----\n\xE2\x80\xA2 \xE2\x80\xA2 \xE2\x80\xA2\n" + std::string(41, '-'),
       std::string(41, '-')},
      {"equal counts: the earlier of the long ones", p25 + "\n\n" + p25 + "\n\nx", p25},
  };
  for (const auto& c : kCases) EXPECT_EQ(clean_tracker_boilerplate(c.text, kTestSites), c.want) << c.name;
}

TEST(VendorThreatReport, Candidates) {
  const std::string prose = "The botnet spreads through weak passwords on exposed devices, and it persists after reboot.";
  // The keyword prose moves the start of the output to itself: the two candidates before it are
  // lost, and the one after it is still appended. If no candidate is left, the result is empty and
  // not the input.
  static const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"fact boxes and promotions only", "<p>Affected Platforms: Windows</p><p>Download now</p><p>Severity level: High</p>",
       ""},
      {"keyword prose starts, earlier candidates never used",
       "<p>First candidate sentence here.</p><p>Second one, also here.</p><p>" + prose + "</p><p>After it.</p>",
       prose + "\n\nAfter it."},
      {"case-insensitive repeats dropped", "<p>Same text here.</p><p>SAME TEXT HERE.</p><p>Other.</p>",
       "Same text here.\n\nOther."},
      {"year and report", "<p>Q3 2024 | Report archive</p><p>The 2023 annual report is out.</p><p>Kept.</p>", "Kept."},
      {"scripts, styles, comments and tags go",
       "<script type=x>var a = 1;</script><style>p{}</style><!-- c --><div class=a>Body <b>text</b> here.</div>",
       "Body text here."},
      {"tracker host stem from the table", "<p>loads mon.test/x.</p><p>Fine.</p>", "Fine."},
  };
  for (const auto& c : kCases) EXPECT_EQ(clean_vendor_threat_report(c.text, kTestSites), c.want) << c.name;
}

TEST(VendorThreatReport, LongFirstCandidateAlone) {
  // 380 * 5 - 1 bytes and the full stop make 1900, enough for the first candidate to stand alone.
  // After a short first candidate the next one is appended, as in the table above.
  const std::string big = words(380, "abcd") + ".";  // 1900 bytes
  EXPECT_EQ(clean_vendor_threat_report("<p>" + big + "</p><p>Next one.</p>", kTestSites), big);
}

TEST(VendorThreatReport, UnclosedMarkupStaysLinear) {
  // Unclosed scripts, comments and tags before real text: every lazy
  // element pattern would scan to the end from each opening.
  std::string page;
  // Each round adds 24 bytes, 480 KB in all. The style and comment openings are never closed, so a
  // pattern tried at each one would read the rest of the page in vain.
  for (int i = 0; i < 20000; ++i) page += "<script>x <!-- y <style>";
  page += "</script><p>Body text here.</p>";
  std::string year_noise;
  // Each year could begin a match that needs "report" later on, and that word comes only after 100
  // KB of years.
  for (int i = 0; i < 20000; ++i) year_noise += "2024 ";
  EXPECT_EQ(clean_vendor_threat_report(page, kTestSites), "Body text here.");
  EXPECT_EQ(clean_vendor_threat_report("<p>" + year_noise + "report.</p><p>Kept.</p>", kTestSites), "Kept.");
}

TEST(GovernmentAdvisory, Summary) {
  // Paragraphs are added whole while the total stays within six sentences. The dateline and "One.
  // Two. Three." make four; the next paragraph has five and would make nine, so the summary ends
  // before it.
  const std::string body =
      "One. Two. Three.\n\nFour. Five. Six. Seven. Eight.\n\nNine.\n";
  // A first paragraph that is too long by itself is cut inside: the dateline and "One." to "Five."
  // make six, and "Six." goes. "U.S." is held together here, whereas split_sentences cuts after
  // "U."; counting its dots as ends would use up the six too early.
  static const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"dateline to six sentences, stop at recommendations",
       "Title\nRelease Date: May 1, 2024\nWASHINGTON \xE2\x80\x93 Today, the agency acts.\n\n" + body +
           "Key Recommendations\nMore. Text.",
       "WASHINGTON \xE2\x80\x93 Today, the agency acts. One. Two. Three."},
      {"one long paragraph: six sentences",
       "Title\nReleased\nWASHINGTON \xE2\x80\x93 Today, the agency acts.\nOne. Two! Three? Four. Five. Six.\n",
       "WASHINGTON \xE2\x80\x93 Today, the agency acts. One. Two! Three? Four. Five."},
      {"U.S. does not end a sentence", "T\nThe U.S. agencies met. In the U.S. they stayed. A. B. C. D. E.",
       "The U.S. agencies met. In the U.S. they stayed. A. B. C. D."},
      {"no release marker: first line passed over", "Headline. Here.\nBody one. Body two.", "Body one. Body two."},
      {"nothing collected: the whole input", "  Only a title  \nno punctuation here", "Only a title  \nno punctuation here"},
      {"empty", "", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(summarize_government_advisory(c.text), c.want) << c.name;
}

TEST(VendorResearchAdvisory, Choice) {
  auto para = [](int i, bool keyword) {
    return "<p>Paragraph " + std::to_string(i) + " talks about " +
           (keyword ? std::string("the exploit") : std::string("the weather")) + " in some plain detail today.</p>";
  };
  // Ten candidates: the skip is four, so a keyword paragraph among the
  // first four is passed over.
  std::string ten;
  // Paragraph 1 has the keyword but lies within the skipped four. Paragraph 5 is the first match
  // after them, and the output is that one and the next two.
  for (int i = 0; i < 10; ++i) ten += para(i, i == 1 || i == 5);
  EXPECT_EQ(clean_vendor_research_advisory(ten),
            "Paragraph 5 talks about the exploit in some plain detail today.\n\n"
            "Paragraph 6 talks about the weather in some plain detail today.\n\n"
            "Paragraph 7 talks about the weather in some plain detail today.");
  std::string twenty;
  // With no keyword at all, the output starts at paragraph 10 of 20 and again takes three.
  for (int i = 0; i < 20; ++i) twenty += para(i, false);
  EXPECT_EQ(clean_vendor_research_advisory(twenty),
            "Paragraph 10 talks about the weather in some plain detail today.\n\n"
            "Paragraph 11 talks about the weather in some plain detail today.\n\n"
            "Paragraph 12 talks about the weather in some plain detail today.");
  const std::string heading70 = "Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda muuu";
  // The length is pinned because the next case depends on it: this long heading without
  // punctuation passes, while "Short Heading" is dropped.
  ASSERT_EQ(heading70.size(), 68u);
  EXPECT_EQ(clean_vendor_research_advisory("<p>Cookie settings</p><p>We use cookies to improve.</p><p>" +
                                           heading70 + "</p><p>Short Heading</p>"),
            heading70);
  EXPECT_EQ(clean_vendor_research_advisory(""), "");
}

TEST(DetectionVendorBlog, Paragraphs) {
  // 24 words with two full stops. The 28 words placed before it in the third case have no full
  // stop and are passed over.
  const std::string prose = words(12, "alpha") + ". " + words(12, "beta") + ".";
  // When no paragraph qualifies, the whole text comes back, cut at 2000 bytes. The text of the
  // last case has 299 bytes, so the cut changes nothing there.
  static const struct {
    const char* name;
    std::string text;
    std::string want;
  } kCases[] = {
      {"empty", " \n ", ""},
      {"style block only: whole text", "a{b:c} " + words(25) + " {d} {e}", "a{b:c} " + words(25) + " {d} {e}"},
      {"first prose paragraph", "menu\n\n" + words(25) + " no stop here\n\n" + prose, prose},
      {"theme and structured data rejected",
       "templateUrl = 'https://vendor.test/theme' " + prose + "\n\n{\"@context\":\"https://vocab.test\" " + prose +
           "\n\n" + prose + " end.",
       prose + " end."},
      {"consent and menu phrases rejected", "We use cookies. " + prose + "\n\nWhy SOC Prime. " + prose, prose.substr(0, 0) +
       std::string(text::cut_at_byte_limit("We use cookies. " + prose + "\n\nWhy SOC Prime. " + prose, 2000))},
  };
  for (const auto& c : kCases) EXPECT_EQ(clean_detection_vendor_blog(c.text, kTestSites), c.want) << c.name;
}

TEST(DetectionVendorBlog, CutAtTwoThousandBytesOnCharacter) {
  std::string p;
  while (p.size() < 3000) p += "\xE4\xB8\xAD\xE6\x96\x87 word. ";
  std::string got = clean_detection_vendor_blog(p, kTestSites);
  EXPECT_LE(got.size(), 2000u);
  // Stepping back to the start of a three-byte character costs at most two bytes, so a result of
  // 1990 bytes or less would mean that more than a split character was given up.
  EXPECT_GT(got.size(), 1990u);
  EXPECT_TRUE(text::is_valid_utf8(got));
}

// The head is taken off line by line, and the first line that fits none of its forms begins the
// body: "2024-5-01" stays because its month has one digit. If the given title is not found, the
// first line still goes, but the date and author lines stay.
TEST(EngineeringBlog, Head) {
  // What is taken for a name is lost from the body, so the match is narrow: a titlecase initial or
  // a digit of another script at the end is enough to keep the line. A hyphen inside a name is
  // allowed.
  static const struct {
    const char* name;
    std::string text;
    std::string title;
    std::string want;
  } kCases[] = {
      {"title, date, authors", "Title\n2024-05-01\nJane Doe\nJohn Smith\n\nFirst paragraph.", "Title",
       "First paragraph."},
      {"title not found", "Title\n2024-05-01\nJane Doe\nJohn Smith\n\nFirst paragraph.", "Other Title",
       "2024-05-01\nJane Doe\nJohn Smith\n\nFirst paragraph."},
      {"short date is not a date line", "T\n2024-5-01\nBody.", "T", "2024-5-01\nBody."},
      {"BY in capitals is a by-line", "T\nBY JANE DOE\nby Jane Doe\nBody.", "T", "by Jane Doe\nBody."},
      {"By with a hyphenated name", "T\nBy Jane Doe-Smith\nAna Lopez\nBy the staff.\nBody.", "T",
       "By the staff.\nBody."},
      {"blank runs become one empty line, lines trimmed", "T\n\n  One.  \nTwo.\n\n\n\nThree.  ", "T",
       "One.\nTwo.\n\nThree."},
      {"empty", "\n \n", "T", ""},
      {"a titlecase initial is no capital", "T\n\u01C5emal Hod\u017Ei\u0107\nBody.", "T",
       "\u01C5emal Hod\u017Ei\u0107\nBody."},
      {"a digit of another script is no letter", "T\nAna Lopez\u0663\nBody.", "T", "Ana Lopez\u0663\nBody."},
  };
  for (const auto& c : kCases) EXPECT_EQ(clean_engineering_blog(c.text, c.title), c.want) << c.name;
}

}  // namespace
}  // namespace velka::summarizer
