// libFuzzer target for the one-pass tagging of an item text.
//
// Besides "no crash, no sanitizer report", it checks the one pass (name
// index, CVE and class-word hits confirmed by their patterns) against each
// pattern run over the whole text on its own, for both family-suffix stems,
// and the technique index against the phrases searched one by one. Any
// difference aborts.
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] tag_matching
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/rules/tagging_reference.h"
#include "velka-ti/ref_intel/malware_families.h"
#include "velka-ti/rules/tag_item_cves_malware.h"
#include "velka-ti/rules/tag_item_techniques.h"

namespace {

using namespace velka;

// The built-in family list and names that try the index: non-ASCII
// letters, non-word edges, the letters with look-alikes, one letter, none.
std::vector<std::string> names() {
  std::vector<std::string> out = ref_intel::builtin_malware_families();
  for (const char* n : {"\xCE\xA9 Loader", "Bot++", "+Edge", "a.b(c", "KRAKEN", "Stra\xC3\x9F" "e", "s", "k9",
                        "Sks", "\xC4\xB0nci", "", "-dash-", "Kelvin", "x y"})
    out.emplace_back(n);
  return out;
}

const std::vector<rules::TechRule>& phrase_map() {
  static const std::vector<rules::TechRule> map = {
      {"T1", "Side", {"Side-Loading", "dll"}},  {"T2", "Task", {"scheduled_task"}},
      {"T3", "Empty", {""}},                    {"T2", "Again", {"cmd"}},
      {"T4", "Letters", {"\xC3\xA9t\xC3\xA9", "a"}}, {"T5", "None", {}},
  };
  return map;
}

void differs(const char* what) {
  std::fprintf(stderr, "one-pass tagging differs from the reference: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const rules::FamilyMatchers item = rules::compile_family_matchers(names(), rules::SuffixStem::kItem);
  static const rules::FamilyMatchers backfill = rules::compile_family_matchers(names(), rules::SuffixStem::kBackfill);
  static const rules::TechniqueMatcher techniques(phrase_map());
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (item.scan(text) != test::reference_tag_matches(text, item, rules::SuffixStem::kItem)) differs("item tags");
  if (backfill.scan(text) != test::reference_tag_matches(text, backfill, rules::SuffixStem::kBackfill))
    differs("backfill tags");
  const std::string valid = text::to_valid_utf8(text);
  if (techniques.find(valid) != test::reference_find_techniques(valid, phrase_map())) differs("techniques");
  return 0;
}
