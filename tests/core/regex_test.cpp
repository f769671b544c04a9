/*
 * Covers the regular expression wrapper from compiling to matching, replacing, escaping and
 * pattern sets. Offsets count bytes of UTF-8, but a search starts and advances on whole
 * characters. Bad patterns throw, whereas a subject that is invalid UTF-8 yields no match and
 * stays unchanged in a replacement. Compiled objects are const in use and are shared between
 * threads in the last test.
 */
#include "shared/core/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velka {
namespace {

// Copies the matched text into strings of its own, so the result does not depend on the matches or
// the subject.
std::vector<std::string> all_strings(const Regex& re, std::string_view subject) {
  std::vector<std::string> out;
  for (const RegexMatch& m : re.find_all(subject)) out.emplace_back(m.str());
  return out;
}

TEST(Regex, FlagsAndUnicodeClasses) {
  static const struct {
    const char* pattern;
    unsigned flags;
    const char* subject;
    bool want;
  } cases[] = {
      {R"(^\w+$)", Regex::kNone, "Ünïcödé", true},       // \w follows Unicode
      {R"(\bcafé\b)", Regex::kNone, "un café noir", true},
      {R"(\bcaf\b)", Regex::kNone, "un café noir", false},  // é is a word character
      {R"(^\d+$)", Regex::kNone, "١٢٣", true},            // Arabic-Indic digits
      {R"(^[0-9]+$)", Regex::kNone, "١٢٣", false},        // bracketed ranges stay ASCII
      {R"(\s)", Regex::kNone, "a\u3000b", true},          // ideographic space
      {"ÉTÉ", Regex::kCaseless, "été", true},
      {"ÉTÉ", Regex::kNone, "été", false},
      {"^b$", Regex::kMultiline, "a\nb\nc", true},
      {"^b$", Regex::kNone, "a\nb\nc", false},
      {"a$", Regex::kNone, "a\n", false},  // DOLLAR_ENDONLY: $ is the very end
      {"a.b", Regex::kDotAll, "a\nb", true},
      {"a.b", Regex::kNone, "a\nb", false},
      {"a b c # comment", Regex::kExtended, "abc", true},
      {"a b c", Regex::kExtended, "a b c", false},
      {R"(\p{Han}{2})", Regex::kNone, "威胁情报", true},
  };
  for (const auto& c : cases) {
    Regex re(c.pattern, c.flags);
    EXPECT_EQ(re.search(c.subject), c.want) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, UnicodeClassesFollowUnicodesDefinitions) {
  // The accent is a separate code point after the e, so the name has five characters, the last of
  // them a mark.
  const std::string jose = "Jose\xCC\x81";  // e and a combining acute accent
  // Since the mark counts as a word character, "Jose" followed by it has no boundary after the e,
  // while \S can take the mark and reach one. [^\W\d] reads as "not a non-word character and not a
  // digit", which leaves the word characters other than digits.
  static const struct {
    const char* pattern;
    std::string subject;
    bool want;
  } cases[] = {
      {R"(^\w+$)", jose, true},  // the mark is a word character
      {R"(\bJose\b)", jose + " Luis", false},
      {R"(\bJose\S\b)", jose + " Luis", true},
      {R"(^by [\w ]+$)", "by " + jose + " Luis", true},
      {R"(^\w$)", "\xC2\xB2", false},             // a superscript two is no decimal digit
      {R"(^\w$)", "\xD9\xA3", true},              // an Arabic-Indic three is
      {R"(^\w$)", "\xE2\x80\xBF", true},          // connector punctuation
      {R"(^\w+$)", "a\xE2\x80\x8D" "b", true},    // a joiner
      {R"(\Bx)", "ax", true},
      {R"(\Bx)", " x", false},
      {R"(\bab\b)", "ab", true},                  // the ends of the subject are boundaries
      {R"((?i)\bSHARE\b)", "share now", true},
      {R"((?i)\bSHARE\b)", "share\xCC\x81 now", false},
      {R"(^[\s\W_]{0,40}$)", "-- \xE2\x80\xA2 __", true},
      {R"(^[\s\W_]{0,40}$)", "\xCC\x81", false},  // a lone mark
      {R"(^[\s\W_]{0,40}$)", "\xD9\xA3", false},
      {R"(^[^\W\d]+$)", "abc", true},             // word characters but digits
      {R"(^[^\W\d]+$)", "ab1", false},
      {R"(^[^\W\d]+$)", "a-b", false},
      {R"(^[\W]+$)", "-+", true},
      {R"(^[]\w]+$)", "]a", true},                // a leading ] is a member
      {R"(\s)", "a\xC2\x85" "b", true},           // next line is white space
      {R"(\s)", "a\xE1\xA0\x8E" "b", false},      // the Mongolian vowel separator is not
      {R"(^[\S]+$)", "a\xE1\xA0\x8E" "b", true},
      {R"(\Q\w\E)", "\\w", true},                 // quoted text stays literal
      {R"([[:digit:]\w]x)", "ax", true},
  };
  for (const auto& c : cases) {
    Regex re(c.pattern, Regex::kUnicodeClasses);
    EXPECT_EQ(re.search(c.subject), c.want) << c.pattern << " on " << c.subject;
  }
  // An unclosed class has to be reported under this flag too, not read past the end.
  EXPECT_THROW(Regex(R"([\w)", Regex::kUnicodeClasses), Error);
}

TEST(Regex, BadPatternThrowsWithOffset) {
  try {
    Regex re("ab(c");
    FAIL() << "no exception";
  } catch (const Error& e) {
    // The pattern is four bytes long, so offset 4 is its end, where the parenthesis is still
    // missing.
    EXPECT_NE(e.message().find("offset 4"), std::string::npos) << e.message();
    EXPECT_NE(e.message().find("missing closing parenthesis"), std::string::npos) << e.message();
  }
  EXPECT_THROW(Regex("[z-a]"), Error);
}

TEST(Regex, FindGroupsAndNames) {
  // The groups number 1 for the name, 2 for the host and 3 for an optional x that the subject
  // lacks.
  Regex re(R"((?<user>\w+)@(\w+)(x)?)");
  auto m = re.find("mail: анна@host rest");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(), "анна@host");
  EXPECT_EQ(m->str(re.group_index("user")), "анна");
  EXPECT_EQ(m->str(2), "host");
  // A group that took no part is told apart from an empty match by matched(); its text is empty
  // either way.
  EXPECT_FALSE(m->matched(3));
  EXPECT_EQ(m->str(3), "");
  EXPECT_EQ(re.group_index("nope"), -1);
  // Searching on from the end of the match leaves " rest", which holds no @.
  EXPECT_FALSE(re.find("mail: анна@host rest", m->end()));
  // A start offset inside a character moves to the next character.
  Regex word(R"(\w+)");
  // é takes bytes 0 and 1, so offset 1 falls inside it and the search begins at 2.
  auto w = word.find("éa", 1);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->str(), "a");
}

TEST(Regex, FindAllAndEmptyMatches) {
  EXPECT_EQ(all_strings(Regex(R"(\d+)"), "a1b22c333"),
            (std::vector<std::string>{"1", "22", "333"}));
  // Empty matches advance by one character, also over multi-byte ones.
  std::vector<std::size_t> starts;
  for (const auto& m : Regex("x*").find_all("éxx€")) starts.push_back(m.start());
  // é takes bytes 0 and 1 and € takes 4 to 6. The matches are empty at 0, "xx" at 2, empty at 4
  // and empty again at 7, the end of the subject.
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 4, 7}));
  int calls = 0;
  Regex("").for_each("日本", [&](const RegexMatch& m) {
    EXPECT_TRUE(m.str().empty());
    ++calls;
  });
  // Two characters of three bytes each give empty matches at 0, 3 and 6.
  EXPECT_EQ(calls, 3);
}

TEST(Regex, CatastrophicPatternAndBadUtf8AreNoMatch) {
  // The nested repeats can split 40 letters in an enormous number of ways, and the final "!" makes
  // all of them fail. The calls must still return a plain no, and replace_all the subject as it
  // was, instead of throwing.
  Regex evil(R"(^(a+)+$)");
  std::string subject(40, 'a');
  subject += '!';
  EXPECT_FALSE(evil.search(subject));
  EXPECT_FALSE(evil.find(subject));
  EXPECT_TRUE(evil.find_all(subject).empty());
  EXPECT_EQ(evil.replace_all(subject, "x"), subject);

  // Even the valid "abc" in front is not found: one bad byte rules out the whole subject, not just
  // the part around it.
  const std::string bad = "abc\xff\xfe def \xc3";
  Regex any(R"(\w+)");
  EXPECT_FALSE(any.search(bad));
  EXPECT_TRUE(any.find_all(bad).empty());
  EXPECT_EQ(any.replace_all(bad, "x"), bad);
  EXPECT_FALSE(any.match_at(bad, 0));
  EXPECT_FALSE(Regex::is_valid_utf8(bad));
  // In order: an overlong form, a surrogate, a value beyond U+10FFFF and a truncated sequence.
  static const char* invalid[] = {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"};
  for (const char* s : invalid) EXPECT_FALSE(Regex::is_valid_utf8(s)) << s;
  EXPECT_TRUE(Regex::is_valid_utf8("ok é € 𝄞"));
}

TEST(Regex, ReplaceAll) {
  Regex re(R"((\w+)=(?<v>\d+))");
  // A named group, a numbered one and the doubled dollar for a literal one; the ", " between the
  // matches is copied over untouched.
  EXPECT_EQ(re.replace_all("a=1, bé=22", "${v}:$1 $$"), "1:a $, 22:bé $");
  EXPECT_EQ(re.replace_all("nothing here", "$1"), "nothing here");
  // Matches are empty at 0, 1 and 2, so a dash lands before each letter and after the last.
  EXPECT_EQ(Regex("x*").replace_all("ab", "-"), "-a-b-");
  EXPECT_EQ(Regex("\\[\\.\\]").replace_all("1[.]2[.]3", "."), "1.2.3");
  // The pattern has two groups, so a reference to a ninth is an error, not empty text.
  EXPECT_THROW(re.replace_all("a=1", "$9"), Error);
  std::string upper = Regex(R"(\d+)").replace_all("v1 and v22", [](const RegexMatch& m) {
    return "<" + std::string(m.str()) + ">";
  });
  EXPECT_EQ(upper, "v<1> and v<22>");
}

TEST(Regex, EscapedLiteralMatchesItselfOnly) {
  static const char* const literals[] = {"a.b", "C++ (x86)", "[dot]", "$1 ^ \\d|*?{2}", "bam.nr-data", "caf\xC3\xA9 #1"};
  for (const char* literal : literals) {
    // Extended mode skips blanks and treats # as the start of a comment, so escaping has to cover
    // both for "C++ (x86)" and the last literal to match.
    for (unsigned flags : {unsigned{Regex::kNone}, unsigned{Regex::kExtended | Regex::kCaseless}}) {
      const Regex re("^" + Regex::escape(literal) + "$", flags);
      EXPECT_TRUE(re.search(literal)) << literal;
      // The extra x must break the match, which shows that the closing anchor has not been
      // swallowed by the escaped text.
      EXPECT_FALSE(re.search(std::string(literal) + "x")) << literal;
    }
  }
  EXPECT_FALSE(Regex(Regex::escape("a.b")).search("axb"));
}

TEST(Regex, MatchAtIsAnchored) {
  Regex re(R"(\bhttps?://\S+)");
  std::string_view text = "see http://a.example/x and xhttp://b";
  auto m = re.match_at(text, 4);
  ASSERT_TRUE(m);
  EXPECT_EQ(text.substr(m->start, m->end - m->start), "http://a.example/x");
  EXPECT_FALSE(re.match_at(text, 0));   // does not search ahead
  // Offset 28 is the h of "xhttp". The text before the offset still counts as context, so there is
  // no boundary there; treating the offset as the start of the subject would match.
  EXPECT_FALSE(re.match_at(text, 28));  // \b sees the x before
  EXPECT_FALSE(re.match_at("é", 1));    // inside a character
}

TEST(Regex, PatternSet) {
  // A pattern's position is the number that matching() returns. The (?i) belongs to the third
  // pattern only.
  PatternSet set({R"(\bfoo\b)", R"(bar\d)", "(?i)BAZ"});
  EXPECT_TRUE(set.search_any("x baz"));
  // "foo" has no boundary inside "food", and "bar" lacks its digit.
  EXPECT_FALSE(set.search_any("food bar"));
  EXPECT_EQ(set.matching("foo bar1"), (std::vector<std::size_t>{0, 1}));
  // One bad pattern fails the whole set, although the one before it compiles.
  EXPECT_THROW(PatternSet({"ok", "("}), Error);
}

TEST(Regex, SharedAcrossThreads) {
  // One compiled pattern serves all 16 threads, so matching must keep its working state out of the
  // object.
  static const Regex re(R"((\p{L}+)-(\d+))");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      std::string text;
      for (int i = 0; i < 200; ++i) text += "größe-" + std::to_string(t * 1000 + i) + " ";
      for (int round = 0; round < 20; ++round) {
        auto all = re.find_all(text);
        // The size is tested first so that all[7] is read only when it exists. Item 7 of thread 3
        // must be 3007; another number would mean that threads saw each other's matches.
        if (all.size() != 200 || all[7].str(2) != std::to_string(t * 1000 + 7)) ++failures;
        // Replacing each pair by its number leaves only digits and blanks, so any word still there
        // is a missed match.
        if (re.replace_all(text, "$2").find("größe") != std::string::npos) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace velka
