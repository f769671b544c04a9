// One-pass tagging against the plain way of tagging (each pattern over the
// whole text on its own): the same CVEs, families and family-suffix words,
// in the same order, and the same techniques, over report-like articles
// written to try the word and case rules, with the shipped family list and
// phrase map and names that the one-pass index cannot take as they are.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "tests/rules/report_corpus.h"
#include "tests/rules/tagging_reference.h"
#include "velka-ti/ref_intel/malware_families.h"
#include "velka-ti/rules/attack_map.h"
#include "velka-ti/rules/tag_item_cves_malware.h"
#include "velka-ti/rules/tag_item_techniques.h"

namespace velka::test {
namespace {

const std::string kSource = VELKA_SOURCE_DIR;

// Names with non-ASCII letters, non-word edges, pattern characters, the
// letters with look-alikes, a one-letter and an empty name.
const std::vector<std::string> kAwkwardNames = {
    "\xCE\xA9 Loader", "Bot++", "a.b(c", "x|y", "+Edge", "Stra\xC3\x9F" "e", "KRAKEN", "\xC7\x85" "emo",
    "\xE4\xB8\xAD\xE6\x96\x87", "\xC4\xB0nci", "s", "k9", "\xD0\x96uk", "", "Sk\xC3\xA5l", "-dash-"};

// The shipped map, and rules whose phrases are empty, repeat an id, or
// carry capitals, hyphens and underscores.
std::vector<rules::TechRule> phrase_map() {
  std::vector<rules::TechRule> map = rules::load_attack_map(kSource + "/config/attack_map.yaml");
  map.push_back({"T9001", "Empty", {""}});
  map.push_back({"T1053.005", "Second name", {"scheduled task"}});
  map.push_back({"T9002", "Spelled", {"Scheduled-Task", "command_and control", "\xC3\x89T\xC3\x89"}});
  map.push_back({"T9003", "None", {}});
  return map;
}

ReportMaterial material() {
  ReportMaterial m;
  m.families = ref_intel::load_malware_families({kSource + "/assets/reference/malware_families.json"});
  m.families.insert(m.families.end(), kAwkwardNames.begin(), kAwkwardNames.end());
  for (const auto& rule : phrase_map()) m.phrases.insert(m.phrases.end(), rule.phrases.begin(), rule.phrases.end());
  m.phrases.push_back("\xC3\xA9t\xC3\xA9");
  return m;
}

void expect_same(const rules::TagMatches& got, const rules::TagMatches& want, const std::string& text) {
  const std::string where = "in: " + text::to_valid_utf8(text.substr(0, 300));
  EXPECT_EQ(got.cves, want.cves) << where;
  EXPECT_EQ(got.families, want.families) << where;
  EXPECT_EQ(got.suffixed, want.suffixed) << where;
}

TEST(TaggingEquality, OnePassFindsWhatEachPatternFindsAlone) {
  const ReportMaterial m = material();
  ASSERT_GT(m.families.size(), 900u);
  const rules::FamilyMatchers item = rules::compile_family_matchers(m.families, rules::SuffixStem::kItem);
  const rules::FamilyMatchers backfill = rules::compile_family_matchers(m.families, rules::SuffixStem::kBackfill);
  ASSERT_EQ(item.size(), m.families.size());
  std::mt19937 rng(2024);
  std::vector<std::string> corpus;
  for (int i = 0; i < 500; ++i) corpus.push_back(report_text(rng, 2'000, m, true));
  for (int i = 0; i < 12; ++i) corpus.push_back(report_text(rng, 30'000 + rng() % 10'000, m));
  const std::vector<rules::TechRule> map = phrase_map();
  const rules::TechniqueMatcher techniques(map);
  std::set<std::size_t> families_seen;
  for (const std::string& text : corpus) {
    const std::string scope = rules::technique_scope(text, {5, 5});
    EXPECT_EQ(techniques.find(scope), reference_find_techniques(scope, map)) << scope.substr(0, 300);
    const rules::TagMatches want = reference_tag_matches(text, item, rules::SuffixStem::kItem);
    expect_same(item.scan(text), want, text);
    expect_same(backfill.scan(text), reference_tag_matches(text, backfill, rules::SuffixStem::kBackfill), text);
    if (HasFailure()) return;
    families_seen.insert(want.families.begin(), want.families.end());
  }
  // The corpus names most of the list, not a lucky few.
  EXPECT_GT(families_seen.size(), 600u);
}

// The index takes ASCII letters in either case plus the listed look-alikes
// for the characters a matcher takes for them: every character of Unicode
// checked against the regex engine's own caseless rule.
TEST(TaggingEquality, LookalikesAreAllTheCharactersThatMatchAsciiCaselessly) {
  std::string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) text::append_utf8(all, c);
  }
  for (int x = 0; x < 128; ++x) {
    const char ch = static_cast<char>(x);
    const Regex re("(?i)" + Regex::escape(std::string(1, ch)));
    std::set<char32_t> got;
    re.for_each(all, [&](const RegexMatch& m) { got.insert(text::decode_next(all, m.start()).code_point); });
    std::set<char32_t> want{static_cast<char32_t>(x)};
    if (text::is_ascii_alpha(ch)) want.insert(static_cast<char32_t>(x ^ 0x20));
    for (const rules::AsciiLookalike& l : rules::kAsciiLookalikes) {
      if (text::is_ascii_alpha(ch) && (x | 0x20) == l.letter) want.insert(text::decode_next(l.utf8, 0).code_point);
    }
    EXPECT_EQ(got, want) << "character " << x;
  }
}

}  // namespace
}  // namespace velka::test
