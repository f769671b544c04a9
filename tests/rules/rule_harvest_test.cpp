/*
 * Checks how YARA, Sigma and Snort or Suricata rules are found in article text and stored as
 * artifacts. The finder is tested on text alone, first for each kind, then with kinds mixed and
 * with input built to be slow or deeply nested. The newline cleaning and the Sigma shape test have
 * tables of their own. The last tests run the whole path against an in-memory database, where the
 * return value must equal the rows inserted. Most tests are tables whose `what` text names the
 * failing case, and two sample rules are shared by the finder and database tests.
 */
#include "velka-ti/rules/rule_harvest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/regex.h"
#include "velka-ti/store/schema.h"

using velka::rules::extract_rules_from_text;
using velka::rules::find_rules_in_text;
using velka::rules::FoundRule;
using velka::rules::is_sigma_rule;
using velka::rules::normalize_newlines;

namespace {

// A plain copy of the fields of a found rule, so expected results can be written as braced lists
// and compared whole.
struct Want {
  std::string kind, name, content;
  bool operator==(const Want&) const = default;
};

// Lets a failed comparison print readable rules instead of raw bytes. The content goes between <<
// and >> because it spans lines and its own braces would hide where it ends.
std::ostream& operator<<(std::ostream& os, const Want& w) {
  return os << "{" << w.kind << ", " << w.name << ", <<" << w.content << ">>}";
}

// Results stay in the order they were found, so every comparison made through this helper also
// checks the order.
std::vector<Want> found(std::string_view text) {
  std::vector<Want> out;
  for (const FoundRule& r : find_rules_in_text(text)) out.push_back({r.kind, r.name, r.content});
  return out;
}

// Plain brace counting fails on this rule: it has five opening braces and three closing ones,
// since the line comment and the block comment each hold a lone opening brace. A scan that does
// not skip comments would never get back to depth zero and would run past the end of the rule. The
// text has no newline at its end because stored content is trimmed, so it serves both as input and
// as the expected content.
const char* const kDemoYara =
    "rule Demo_Loader : loader\n"
    "{\n"
    "    meta:\n"
    "        author = \"анализ\"   // note { with a brace\n"
    "    strings:\n"
    "        $hex = { 4D 5A ?? ?? [2-4] 50 45 }\n"
    "        $re = /ab{2,3}c/ nocase\n"
    "        /* { unbalanced in a comment */\n"
    "    condition:\n"
    "        uint16(0) == 0x5A4D and all of them\n"
    "}";

// title, logsource and detection stand at the left margin, as the Sigma check looks for them at
// the top level of the document. Like the YARA sample, it has no newline at its end, so it equals
// the stored content.
const char* const kSigmaBody =
    "title: Suspicious Certutil Download\n"
    "id: 1a2b3c\n"
    "logsource:\n"
    "  category: process_creation\n"
    "  product: windows\n"
    "detection:\n"
    "  selection:\n"
    "    Image|endswith: '\\certutil.exe'\n"
    "    CommandLine|contains: 'urlcache'\n"
    "  condition: selection\n"
    "level: high";

// YARA rules come back sorted by content and not by name: "global rule Mid", "private rule Alpha",
// "rule Zeta". The header must start its line, apart from indentation, and needs a plain space
// after the word rule. The test for a rule is loose on purpose of the table: "rule of thumb" with
// a $1 in it is expected as a rule named "of", so a stricter finder would change these results.
TEST(FindRules, YaraRules) {
  static const struct {
    // Shown only when the case fails.
    const char* what;
    std::string text;
    std::vector<Want> want;
  } cases[] = {
      {"braces in strings, regexes and comments; prose after the rule is cut away",
       std::string("Here is the rule we wrote 🙂:\n\n") + kDemoYara + "  \n\nThe loader was seen in März — 日本語のテキスト.\n",
       {{"yara", "Demo_Loader", kDemoYara}}},
      {"several rules are sorted byte-wise and a repeated one is kept once",
       "rule Zeta { strings: $a = \"z\" condition: $a }\n"
       "text between\n"
       "private rule Alpha { condition: true }\n"
       "rule Zeta { strings: $a = \"z\" condition: $a }\n"
       "global rule Mid { meta: x = 1 condition: true }\n",
       {{"yara", "Mid", "global rule Mid { meta: x = 1 condition: true }"},
        {"yara", "Alpha", "private rule Alpha { condition: true }"},
        {"yara", "Zeta", "rule Zeta { strings: $a = \"z\" condition: $a }"}}},
      {"a capital Rule is stored without a name; a tab after rule is not a header",
       "Rule Cap { condition: true }\nrule\tTabbed { condition: true }\n",
       {{"yara", "yara_rule", "Rule Cap { condition: true }"}}},
      {"without condition the block runs to the end, prose included",
       "rule NoCond {\n  strings:\n    $s1 = \"abc\"\n\nMore prose here.",
       {{"yara", "NoCond", "rule NoCond {\n  strings:\n    $s1 = \"abc\"\n\nMore prose here."}}},
      {"prose that starts with 'rule of' and holds $1 passes the shape tests",
       "rule of thumb: it costs $1 to try.\n",
       {{"yara", "of", "rule of thumb: it costs $1 to try."}}},
      {"leading blank lines and indentation are trimmed, trailing spaces of lines too",
       "\n\n   rule Indented {   \r\n  condition: true\t\r\n}\u3000\r\n",
       {{"yara", "Indented", "rule Indented {\n  condition: true\n}"}}},
      {"mere mentions of rules are not rules",
       "As a rule, analysts review rules.\nrule 34 applies.\nrule\nof law: condition: met }\nRules are rules.\n",
       {}},
      {"a rule word without a body", "rule Empty\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.want) << c.what;
}

// A Sigma rule can be found by its fence, by its title line or by a window around a detection key,
// so one rule may be met more than once and must still be stored once. A window without a title
// needs six colons: logsource, product, detection, sel, EventID and condition make six, while
// writing "logsource: any" without the product line leaves five and finds nothing. Candidates that
// are not valid YAML are dropped whole, not cut down to their valid part.
TEST(FindRules, SigmaRules) {
  // Prose before and after the fence shows that neither gets into the stored content.
  const std::string fenced = std::string("Detection logic:\n```yaml\n") + kSigmaBody + "\n```\nThanks for reading.";
  static const struct {
    const char* what;
    std::string text;
    std::vector<Want> want;
  } cases[] = {
      {"a fenced rule is stored once although the title block finds it too", fenced,
       {{"sigma", "Suspicious Certutil Download", kSigmaBody}}},
      {"two rules in one fence are two documents; each title block is stored",
       "```yml\ntitle: A rule\nlogsource:\n  product: linux\ndetection:\n  sel:\n    x: 1\n  condition: sel\n---\n"
       "title: B rule\nlogsource:\n  product: linux\ndetection:\n  sel:\n    y: 2\n  condition: sel\n```\n",
       {{"sigma", "A rule",
         "title: A rule\nlogsource:\n  product: linux\ndetection:\n  sel:\n    x: 1\n  condition: sel"},
        {"sigma", "B rule",
         "title: B rule\nlogsource:\n  product: linux\ndetection:\n  sel:\n    y: 2\n  condition: sel"}}},
      {"an unfenced rule with Windows line ends, quoted title",
       "title: \"Quoted Title\"\r\nlogsource:\r\n  product: windows\r\ndetection:\r\n  condition: sel\r\n",
       {{"sigma", "Quoted Title",
         "title: \"Quoted Title\"\nlogsource:\n  product: windows\ndetection:\n  condition: sel"}}},
      {"an indented detection key is not a Sigma rule",
       "title: Nested\nlogsource:\n  product: windows\n  detection:\n    condition: sel\n", {}},
      {"a window of six colons without a title is examined and stored",
       "logsource:\n  product: windows\ndetection:\n  sel:\n    EventID: 4625\n  condition: sel\n",
       {{"sigma", "sigma_rule",
         "logsource:\n  product: windows\ndetection:\n  sel:\n    EventID: 4625\n  condition: sel"}}},
      {"a window of five colons is not a candidate",
       "logsource: any\ndetection:\n  sel:\n    EventID: 4625\n  condition: sel\n", {}},
      {"an empty title falls back to the title line, then to sigma_rule",
       "title: ''\nlogsource: x\ndetection: y\n", {{"sigma", "sigma_rule", "title: ''\nlogsource: x\ndetection: y"}}},
      {"a numeric title is not a YAML string; the title line names it",
       "title: 1234\nlogsource: x\ndetection: y\n", {{"sigma", "1234", "title: 1234\nlogsource: x\ndetection: y"}}},
      {"a key given twice makes the document invalid",
       "title: Twice\nlogsource:\n  product: a\n  product: b\ndetection: y\n", {}},
      {"a repeated title line starts a block of its own",
       "title: Twice\ntitle: Again\ndetection: y\n", {{"sigma", "Again", "title: Again\ndetection: y"}}},
      {"a rule with a sentence of prose after it is not stored",
       std::string("```yaml\n") + kSigmaBody + "\nThis rule finds certutil downloads.\n```\n", {}},
      {"prose mentioning a title and a detection is not YAML",
       "The title: of the report is odd.\nOur detection: relies on logs: lots: of: them: really.\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.want) << c.what;
}

// Unlike YARA rules, these keep the order of the text: drop, SDROP, reject, where a byte-wise sort
// would put the capital SDROP first. The name is the trimmed msg, else the sid, else snort_rule.
// An empty msg counts as none, and the digits of the sid stay as written, so 0042 keeps its zeros.
// Suricata rules are stored under the kind snort as well.
TEST(FindRules, SnortAndSuricataRules) {
  static const struct {
    const char* what;
    std::string text;
    std::vector<Want> want;
  } cases[] = {
      {"Snort rule named by its msg (trimmed), stored once; Suricata keywords alike",
       "Snort:\nalert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"  ET MALWARE Demo Beacon  \"; "
       "content:\"|16 03|\"; sid:2030001; rev:1;)\n"
       "alert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"  ET MALWARE Demo Beacon  \"; "
       "content:\"|16 03|\"; sid:2030001; rev:1;)\n"
       "Suricata:\n"
       "alert http $HOME_NET any -> any any (msg:\"Gate request\"; http.uri; content:\"/gate.php\"; sid:3000001;)\n",
       {{"snort", "ET MALWARE Demo Beacon",
         "alert tcp $HOME_NET any -> $EXTERNAL_NET 443 (msg:\"  ET MALWARE Demo Beacon  \"; "
         "content:\"|16 03|\"; sid:2030001; rev:1;)"},
        {"snort", "Gate request",
         "alert http $HOME_NET any -> any any (msg:\"Gate request\"; http.uri; content:\"/gate.php\"; sid:3000001;)"}}},
      {"names from sid, then snort_rule; other actions and protocols",
       "drop udp any any -> any 53 (content:\"evil\"; sid:0042;)\n"
       "  SDROP modbus any any -> any 502 (content:\"x\";)\n"
       "reject pop3 any any -> any 110 (msg:\"\"; sid: 7 ;)\n",
       {{"snort", "sid:0042", "drop udp any any -> any 53 (content:\"evil\"; sid:0042;)"},
        {"snort", "snort_rule", "SDROP modbus any any -> any 502 (content:\"x\";)"},
        {"snort", "sid:7", "reject pop3 any any -> any 110 (msg:\"\"; sid: 7 ;)"}}},
      {"options over three lines make one rule; its lines are not read again",
       "alert tcp any any -> any 445 (msg:\"SMB\n  multi-line\";\r\n    content:\"|ff|SMB\"; offset:4;  \n"
       "    sid:4000001; rev:2;)\nafter\n",
       {{"snort", "SMB\n  multi-line",
         "alert tcp any any -> any 445 (msg:\"SMB\n  multi-line\";\n    content:\"|ff|SMB\"; offset:4;\n"
         "    sid:4000001; rev:2;)"}}},
      {"a header that never closes yields nothing; the next line still starts a rule",
       "alert tcp any any -> any 80 (msg:\"never closed\"; sid:1;\n"
       "alert udp any any -> any 69 (msg:\"tftp\"; sid:2;)\n",
       {{"snort", "tftp", "alert udp any any -> any 69 (msg:\"tftp\"; sid:2;)"}}},
      {"no option sign, ')' before '(', unknown action: none is stored",
       "alert tcp any any -> any 80 (flow:established)\n"
       "alert tcp any any -> any 80 ) (msg:\"x\"; sid:5;)\n"
       "notify tcp any any -> any 80 (msg:\"x\"; sid:6;)\n",
       {}},
      {"mere mentions of alerts are not rules",
       "We raised an alert (tcp) yesterday; sid: none.\nalert tcp flows (port 445) spiked\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.text), c.want) << c.what;
}

// Invalid bytes must neither stop the search nor reach the stored rule; the lone 0xC3 in the msg
// becomes U+FFFD in both name and content.
TEST(FindRules, MixedKindsWithNonAsciiAndInvalidUtf8) {
  const std::string text = std::string("Отчёт 📄 \xff\xfe broken bytes\n") + kDemoYara +
                           "\n\n中文说明\u00a0\n"
                           "alert dns any any -> any 53 (msg:\"Évil \xc3 query\"; sid:9;)\n"
                           "```yaml\n" + kSigmaBody + "\n```\nEnde.";
  // Results are grouped by kind: the Snort rule comes last although its line stands before the
  // Sigma fence in the text.
  const std::vector<Want> want = {
      {"yara", "Demo_Loader", kDemoYara},
      {"sigma", "Suspicious Certutil Download", kSigmaBody},
      {"snort", "Évil \uFFFD query", "alert dns any any -> any 53 (msg:\"Évil \uFFFD query\"; sid:9;)"},
  };
  EXPECT_EQ(found(text), want);
  // Checked apart from the comparison above, so the rule holds for whatever content is found.
  for (const FoundRule& r : find_rules_in_text(text)) EXPECT_TRUE(velka::Regex::is_valid_utf8(r.content));
}

// Shapes that make a naive scan quadratic or a parser recurse without end.
// Each must simply finish, finding what it holds.
TEST(FindRules, HostileTextFinishes) {
  // Long runs of white space cost the most where a pattern may start a match at each blank and
  // read to the end of the run every time.
  const std::string mb(1 << 20, ' ');
  const std::string newlines(2 << 20, '\n');
  std::string open_headers;
  // Each line is 40 bytes and leaves its parentheses open, so the text has 800,000 bytes. Reading
  // on to the end from every header would take about 20,000 times 400,000 steps, or 8 billion.
  for (int i = 0; i < 20000; ++i) open_headers += "alert tcp any any -> any 80 (msg:\"x\"; (\n";
  std::string detections;
  // Each line holds six colons by itself, enough to make a window a candidate, so there are
  // thousands of overlapping candidates. None has a title or a logsource, so nothing is stored.
  for (int i = 0; i < 5000; ++i) detections += "detection: a:b:c:d:e:f\n";
  static const struct {
    const char* what;
    std::string text;
    // Only the number of rules is compared. In the alias case each level names the one before it
    // eight times, so h stands for 8 to the 8th power, or 16,777,216 values, if aliases are
    // expanded. The document is still a valid rule and must be found.
    std::size_t want;
  } cases[] = {
      {"a megabyte after an opening brace", "rule Open {\n strings: $a = \"x\"\n condition: $a and {" + mb, 1},
      {"blank lines before a failing rule word", newlines + "x rule", 0},
      {"blank lines before every title and rule start", newlines + "title: x\n" + newlines + "rulez", 0},
      {"white space inside an unclosed fence", "```yaml a" + mb + "b``", 0},
      {"white space before a closing fence", "```yaml\ntitle: t\nlogsource: l\ndetection: d" + mb + "```", 2},
      {"header lines that never close", open_headers, 0},
      {"deep YAML nesting", "title: x\ndetection: " + std::string(100000, '['), 0},
      {"alias bomb",
       "title: t\ndetection: d\na: &a [x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a]\n"
       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c]\n"
       "e: &e [*d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e]\n"
       "g: &g [*f, *f, *f, *f, *f, *f, *f, *f]\nh: &h [*g, *g, *g, *g, *g, *g, *g, *g]\n",
       1},
      {"many overlapping detection windows", detections, 0},
      {"unbalanced braces and parentheses", "rule X { } } { condition: ( ( ( }\nalert ip a b (((((", 1},
      {"only invalid bytes", std::string(4096, '\xff'), 0},
  };
  // No time limit is set here: a scan that grows too fast shows up as a test that does not end,
  // not as a failed comparison.
  for (const auto& c : cases) EXPECT_EQ(find_rules_in_text(c.text).size(), c.want) << c.what;
}

// A CR LF pair and a lone CR each become one LF, so "x\r\r\ny" holds two line ends: the first CR,
// then the pair. White space is cut from the end of every line and from both ends of the whole
// text, including the ideographic space U+3000. Indentation after the first line stays, because
// YAML depends on it.
TEST(NormalizeNewlines, Cleaning) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"  a \r\nb\t\rc\n\n\n  d  \n", "a\nb\nc\n\n\n  d"},
      {"x\r\r\ny", "x\n\ny"},
      {"  first\n    second  \u3000\n", "first\n    second"},
      {"\n \n\t\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_newlines(c.in), c.want) << c.in;
    // Cleaning text that is already clean must change nothing, otherwise one rule could be stored
    // under two contents.
    EXPECT_EQ(normalize_newlines(c.want), c.want) << "idempotent: " << c.in;
  }
}

// The text must be one YAML document whose top level is a mapping with detection and with title or
// logsource; detection beside id alone is not enough. Keys are case-sensitive, and a key without a
// value still counts. Indentation is fine when all top-level keys share it. Two documents, a list
// at the top level, a repeated key or any syntax error gives false.
TEST(IsSigmaRule, Shapes) {
  static const struct {
    const char* text;
    bool want;
  } cases[] = {
      {"title: t\ndetection:\n  condition: sel", true},
      {"detection: d\nlogsource: l", true},
      {"  detection: d\n  title: t", true},
      {"title: &t Anchored\nlogsource: *t\ndetection: d", true},
      {"--- !sigma\ntitle: t\ndetection: d", true},
      {"title: t\ndetection:", true},
      {"detection: d\nid: x", false},
      {"title: t\n  detection: d", false},
      {"Title: t\nDetection: d", false},
      {"title: t\ndetection: d\n---\ntitle: u\ndetection: e", false},
      {"title: t\ndetection: [", false},
      {"- title: t\n- detection: d", false},
      {"title: t\ndetection: d\ndetection: e", false},
      // A sentence after the rule is not a key without a value: not YAML.
      {"title: t\nlogsource: l\ndetection:\n  condition: sel\nThis rule finds certutil downloads.", false},
      {"title: t\ndetection: d\nSee also", false},
      {"", false},
      {"# only a comment\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sigma_rule(c.text), c.want) << c.text;
}

// A database with the store's schema and one article row.
class ExtractRules : public ::testing::Test {
 protected:
  // The item row must exist before any rule is stored for it, as an unknown item id is refused.
  // Its id, 7, is the one the tests pass on.
  void SetUp() override {
    velka::store::apply_schema(db_);
    db_.execute("INSERT INTO items (id, source, source_url, item_url) VALUES (?1, 's', 'u', 'https://a/1')",
                std::int64_t{7});
  }
  // COUNT(*) gives one row even when nothing matches, so the step needs no check. Parameters are
  // numbered from 1.
  std::int64_t count(const char* kind) {
    auto st = db_.prepare("SELECT COUNT(*) FROM artifacts WHERE item_id = 7 AND kind = ?1");
    st.bind(1, kind);
    st.step();
    return st.column_int64(0);
  }
  // Lives in memory and belongs to the fixture object, which is made anew for every test, so rows,
  // triggers and dropped tables do not carry over.
  velka::db::Connection db_ = velka::db::Connection::open(":memory:");
};

// Holds four distinct rules: one YARA, one Sigma and two Snort, as the first alert line is
// repeated. It ends with a newline so that a test can append another rule on a line of its own.
const std::string kArticle = std::string("Intro\n") + kDemoYara + "\n\n```yaml\n" + kSigmaBody +
                             "\n```\n"
                             "alert tcp any any -> any 1 (msg:\"one\"; sid:1;)\n"
                             "alert tcp any any -> any 1 (msg:\"one\"; sid:1;)\n"
                             "alert udp any any -> any 2 (msg:\"two\"; sid:2;)\n";

// The return value counts new rows, not rules found: the second run finds the same four rules and
// returns 0.
TEST_F(ExtractRules, CountsRowsActuallyInserted) {
  EXPECT_EQ(extract_rules_from_text(db_, 7, kArticle), 4u);
  EXPECT_EQ(count("yara"), 1);
  EXPECT_EQ(count("sigma"), 1);
  EXPECT_EQ(count("snort"), 2);
  auto st = db_.prepare("SELECT name, content FROM artifacts WHERE kind = 'yara'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), "Demo_Loader");
  EXPECT_EQ(st.column_text(1), kDemoYara);

  EXPECT_EQ(extract_rules_from_text(db_, 7, kArticle), 0u) << "the same rules again are ignored";
  // One more rule in an edited article adds only that one.
  EXPECT_EQ(extract_rules_from_text(db_, 7, kArticle + "drop ip any any -> any any (sid:3;)\n"), 1u);
  // The two from the first run and the appended drop rule.
  EXPECT_EQ(count("snort"), 3);
}

// With the table gone, an insert would throw, so a plain 0 shows that none was tried. The second
// text has the words rule and alert, but not in the shape of a rule.
TEST_F(ExtractRules, TextWithoutRulesRunsNoStatement) {
  db_.execute_batch("DROP TABLE artifacts;");  // any insert would now fail
  EXPECT_EQ(extract_rules_from_text(db_, 7, ""), 0u);
  EXPECT_EQ(extract_rules_from_text(db_, 7, "Just prose about a rule and an alert."), 0u);
}

TEST_F(ExtractRules, FailingInsertStopsAndKeepsEarlierRows) {
  // RAISE(ABORT) undoes only the statement that fired the trigger; rows inserted before it stay
  // unless the caller rolls back.
  db_.execute_batch(
      "CREATE TRIGGER refuse_beta BEFORE INSERT ON artifacts WHEN NEW.name = 'Beta' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // YARA rules are inserted in byte-wise order of content, so Alpha goes in, Beta fails, and
  // Demo_Loader with the Sigma and Snort rules is never reached.
  const std::string text = "rule Alpha { condition: true }\nrule Beta { condition: true }\n" + kArticle;
  EXPECT_THROW(extract_rules_from_text(db_, 7, text), velka::db::DbError);
  auto st = db_.prepare("SELECT kind, name FROM artifacts ORDER BY id");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(1), "Alpha");
  // A single row proves both halves: the earlier insert was kept, and the failure ended the run
  // instead of being skipped.
  EXPECT_FALSE(st.step()) << "no row after the failing one";
}

// No items row has the id 99, so the first insert fails and the error reaches the caller. The
// second call shows that the connection still works and that the refused article left nothing
// behind that would make the same rules count as already stored.
TEST_F(ExtractRules, UnknownItemIsRefused) {
  EXPECT_THROW(extract_rules_from_text(db_, 99, kArticle), velka::db::DbError);
  EXPECT_EQ(extract_rules_from_text(db_, 7, kArticle), 4u);
}

}  // namespace
