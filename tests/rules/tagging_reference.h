#pragma once
// The plain way of tagging, kept as the reference the one-pass tagging must
// agree with: every pattern runs over the whole text on its own (one
// search per family name, one scan each for the CVE and the family-suffix
// pattern), as the patterns are written. The text is validated once, as
// tagging does (skipping the engine's own check changes no result).
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/rules/attack_map.h"
#include "velka-ti/rules/tag_item_cves_malware.h"

namespace velka::test {

inline rules::TagMatches reference_tag_matches(std::string_view text, const rules::FamilyMatchers& families,
                                               rules::SuffixStem stem) {
  static const Regex cve(R"(\bCVE-\d{4}-\d{4,7}\b)");
  static const Regex item_suffix(R"(\b([A-Za-z][A-Za-z0-9._]{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\b)");
  static const Regex backfill_suffix(
      R"(\b([A-Za-z][A-Za-z0-9._-]{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\b)");
  const std::string valid = text::to_valid_utf8(text);
  rules::TagMatches out;
  cve.for_each(valid, [&](const RegexMatch& m) { out.cves.emplace_back(m.str()); });
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (families[i].matcher.search(valid, true)) out.families.push_back(i);
  }
  const Regex& suffix = stem == rules::SuffixStem::kItem ? item_suffix : backfill_suffix;
  suffix.for_each(valid, [&](const RegexMatch& m) { out.suffixed.push_back(std::string(m.str(1)) + std::string(m.str(2))); });
  return out;
}

// Technique phrases one by one: each rule's phrases in order, the first
// that occurs (or is empty) records the rule's technique unless seen.
inline std::vector<std::pair<std::string, std::string>> reference_find_techniques(
    std::string_view scope, const std::vector<rules::TechRule>& map) {
  std::vector<std::pair<std::string, std::string>> hits;
  std::set<std::string> seen;
  for (const rules::TechRule& rule : map) {
    for (const std::string& phrase : rule.phrases) {
      std::string p = text::unicode_lower(phrase);
      for (char& c : p) {
        if (c == '-' || c == '_') c = ' ';
      }
      if (!p.empty() && scope.find(p) == std::string_view::npos) continue;
      if (seen.insert(rule.technique_id).second) hits.emplace_back(rule.technique_id, rule.technique_name);
      break;
    }
  }
  return hits;
}

}  // namespace velka::test
