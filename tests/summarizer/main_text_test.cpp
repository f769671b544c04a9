/*
 * Feeds small HTML pages to the main text extractor and compares the plain text it returns.
 * Together the cases describe one path: a container is chosen, its elements become blocks, noise
 * and short lines are dropped, repeated blocks are removed, and the rest is joined with an empty
 * line between blocks. Lines with an indicator are exempt from the length rules, and detection
 * rules inside pre keep their layout. The last tests cover broken input, very deep nesting and the
 * key that ignores case and blank differences.
 */
#include "velka-ti/summarizer/main_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velka::summarizer {
namespace {

// A paragraph of exactly `words` words, long enough to pass the 40-byte rule.
std::string words(int n, const std::string& word = "alpha") {
  std::string out;
  // The index keeps the words distinct: words(7) is alpha0 to alpha6, 7 * 6 + 6 = 48 bytes.
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + word + std::to_string(i);
  return out;
}

// Eleven words in 67 bytes pass the length rules unaided. There is no full stop, so the repeated
// lead sentence rule stays out of play unless a case adds one.
const std::string kLong = "The actor delivered a loader through phishing mail to finance staff";
const std::string kLong2 = "Defenders should block the listed domains and hunt for the dropper";

// Short blocks (4 words, over 40 bytes).
const std::string kCrumb = "Breadcrumb: Home Research Malware-Reports-Archive";
const std::string kSubscribe = "Subscribe-to-our-newsletter for weekly updates";

std::string page(const std::string& body) { return "<html><body>" + body + "</body></html>"; }

// Kind and document order decide, not the amount of text. In the first case the article with
// "tiny" is taken and its text falls to the length rule, so the result is empty although other
// containers hold usable paragraphs. The body fallback does not leave out nav.
TEST(MainText, ContainerChoice) {
  static const struct {
    const char* name;
    std::string html;
    std::string want;
  } cases[] = {
      {"first article wins over main, even nearly empty",
       page("<main><p>" + kLong + "</p></main><article><p>tiny</p></article><article><p>" +
            kLong2 + "</p></article>"),
       ""},
      {"main before role=main",
       page("<div role=main><p>" + kLong2 + "</p></div><main><p>" + kLong + "</p></main>"),
       kLong},
      {"role=main before content classes",
       page("<div class=content><p>" + kLong2 + "</p></div><section role=main><p>" + kLong +
            "</p></section>"),
       kLong},
      {"content group: first in document order",
       page("<div class=x><div id=content><p>" + kLong + "</p></div></div><div class=post-body><p>" +
            kLong2 + "</p></div>"),
       kLong},
      {"body fallback", page("<nav><p>" + kLong + "</p></nav><p>" + kLong2 + "</p>"),
       kLong + "\n\n" + kLong2},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_main_text(c.html), c.want) << c.name;
}

// In the decimal case the text splits into "1.", "1." and the rest; the second "1." repeats the
// first and goes. In the nested li case the outer item's text already contains the inner one, so
// the two blocks differ and both stay.
TEST(MainText, BlockRules) {
  static const struct {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"div with a p child is skipped, the p taken once",
       "<div>" + kLong + "<p>" + kLong2 + "</p></div>", kLong2},
      {"div of text and inline elements is a block",
       "<div>" + kLong + " <b>bold</b> <a href=#>link</a></div>", kLong + " bold link"},
      {"code inside pre: second copy dropped", "<pre><code>" + kLong + "</code></pre>", kLong},
      {"case and spacing differences are repeats",
       "<p>" + kLong + "</p><p>  THE actor   delivered a loader through phishing mail to FINANCE "
                       "staff</p>",
       kLong},
      {"short block dropped", "<p>Share on social media</p><p>" + kLong + "</p>", kLong},
      {"short lines dropped, one long word kept",
       "<div>Read more\n" + std::string(70, 'x') + "\n" + kLong + "</div>",
       std::string(70, 'x') + " " + kLong},
      {"tracker and style lines dropped",
       "<div>window.dataLayer = window.dataLayer || [];\n.hero { color: red; margin: 0 auto; }\n"
       "cookie settings\n" +
           kLong + "</div>",
       kLong},
      {"cookies are used is not a tracker line",
       "<div>cookies are used\n" + kLong + "</div>", "cookies are used " + kLong},
      {"brace lines dropped", "<div>{\n" + kLong + "\n};</div>", kLong},
      {"leading short blocks dropped up to a 7-word block",
       "<p>" + kCrumb + "</p><p>" + words(7) + "</p><p>" + kSubscribe + "</p>",
       words(7) + "\n\n" + kSubscribe},
      {"all blocks short: all kept", "<p>" + kCrumb + "</p><p>" + kSubscribe + "</p>",
       kCrumb + "\n\n" + kSubscribe},
      {"repeated lead sentence kept once",
       "<p>Title of the post. title OF the   post. Body text follows here.</p>",
       "Title of the post. Body text follows here."},
      {"one sentence end: unchanged", "<p>" + kLong + ". and then more words</p>",
       kLong + ". and then more words"},
      {"decimal point counts as a sentence end",
       "<p>1.1. Release notes for the patched parser library</p>",
       "1. Release notes for the patched parser library"},
      {"no-break spaces become blanks",
       "<p>one&nbsp;two\xC2\xA0three four five six seven eight nine</p>",
       "one two three four five six seven eight nine"},
      {"nested li yields its own block", "<ul><li>" + kLong + "<ul><li>" + kLong2 +
                                             "</li></ul></li></ul>",
       kLong + kLong2 + "\n\n" + kLong2},
      {"table row on one line", "<table><tr><td>" + kLong + "</td><th>x</th></tr></table>", kLong + "\tx"},
      {"script text inside a block counts", "<div><script>var a = 1, b = 2, c = 3, d = 4;</script>" +
                                                kLong + "</div>",
       "var a = 1, b = 2, c = 3, d = 4;" + kLong},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_main_text(page(c.body)), c.want) << c.name;
}

// One indicator per list item or table cell: such lines and blocks are
// kept whatever their length, while short lines without one still go and
// the noise patterns still apply.
TEST(MainText, IndicatorListsAndTablesAreKept) {
  // At 32 bytes this is below the 40-byte rule, so it survives only because it counts as an
  // indicator.
  const std::string md5 = "d41d8cd98f00b204e9800998ecf8427e";
  const std::string sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  static const struct {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"one indicator per list item, defanged forms included",
       "<ul><li>45.77.12.9</li><li>evil-c2[.]com</li><li>" + md5 +
           "</li><li>hxxps://evil-c2[.]com/gate.php</li><li>Home</li><li>10.0.0.5</li></ul>",
       "45.77.12.9\n\nevil-c2[.]com\n\n" + md5 + "\n\nhxxps://evil-c2[.]com/gate.php"},
      {"table rows keep their cells on one line",
       "<div><table><tr><th>IP</th><th>SHA-1</th></tr>\n<tr>\n <td> 45.77.12.9 </td>\n <td>" + sha1 +
           "</td>\n</tr><tr><td>198.51.7.20</td><td>loader\n stage</td></tr></table></div>",
       "45.77.12.9\t" + sha1 + "\n\n198.51.7.20\tloader stage"},
      {"short lines beside an indicator line", "<p>IOCs:<br>\n45.77.12.9<br>\nsee above</p>",
       "45.77.12.9"},
      {"noise patterns still apply", "<p>window.beacon('45.77.12.9')</p><p>.ip { content: '45.77.12.9' }</p>", ""},
      {"a row holding paragraphs is left to them",
       "<table><tr><td><p>" + kLong2 + "</p></td><td><p>45.77.12.9</p></td></tr></table>",
       kLong2 + "\n\n45.77.12.9"},
  };
  for (const auto& c : cases) {
    // The long first paragraph ends the dropping of leading short blocks and rules out the case
    // where all blocks are short, so each body is judged by itself. With an empty want, no
    // separator may trail.
    EXPECT_EQ(extract_main_text(page("<p>" + kLong + "</p>" + c.body)),
              kLong + (c.want.empty() ? "" : "\n\n" + c.want))
        << c.name;
  }
}

TEST(MainText, DetectionRulesInPreStayWhole) {
  // In a div, lone brace lines are dropped and line breaks become blanks. Inside pre, both must
  // come back unchanged together with the indentation; just the line feed before the closing code
  // tag is trimmed.
  const std::string rule =
      "rule APT_Loader_Strings\n"
      "{\n"
      "    meta:\n"
      "        author = \"intel team\"\n"
      "    strings:\n"
      "        $a = \"cmd.exe /c whoami\" ascii\n"
      "        $b = { 4D 5A 90 00 }\n"
      "    condition:\n"
      "        uint16(0) == 0x5A4D and all of them\n"
      "}";
  std::string html = page("<article><p>" + kLong + "</p><pre><code>" + rule +
                          "\n</code></pre><p>" + kLong2 + "</p></article>");
  EXPECT_EQ(extract_main_text(html), kLong + "\n\n" + rule + "\n\n" + kLong2);
}

TEST(MainText, EmptyAndBrokenInput) {
  static const char* const inputs[] = {"", "<html>", "\xff\xfe\x00garbage", "<p>short</p>",
                                       "<<<>>><article></article>"};
  for (const char* in : inputs) EXPECT_EQ(extract_main_text(in), "") << in;
}

TEST(MainText, HostileNestingStaysBounded) {
  // Every level adds a word, so each div's text differs from the next.
  std::string html = "<body>";
  for (int i = 0; i < 50000; ++i) html += "<div>word" + std::to_string(i) + " ";
  std::string out = extract_main_text(html);
  // The limit is about 47 MB for 739 KB of input, while the full text of every nested div would
  // add up to some 12 GB. The check for the outermost word makes an empty result fail too.
  EXPECT_LT(out.size(), 64 * html.size());
  EXPECT_NE(out.find("word0"), std::string::npos);
}

// Lowering ignores the position in the word: the last capital sigma becomes σ, not the word-final
// ς. U+0130 grows from two bytes to three, so a key can be longer than its input.
TEST(NormalizeForDedup, Keys) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"  Hello   World \n", "hello world"},
      {"\xC2\xA0\xE3\x80\x80X\xE2\x80\x83Y", "x y"},  // NBSP, ideographic and em space
      {"ÄÖÜ ΣΑΣ Привет", "äöü σασ привет"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // U+0130: full mapping
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_for_dedup(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace velka::summarizer
