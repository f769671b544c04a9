// YARA rules in prose: a rule runs from its "rule NAME" line to the next
// one, cut after the first "}" that follows its "condition:". Braces are not
// balanced: hex strings, regexes and comments before the condition keep
// their braces, and the first "}" after the condition ends the rule.

#include "velka-ti/rules/rule_scan.h"
#include "shared/core/text.h"

namespace velka::rules::detail {

namespace {

const LineStartPattern& rule_start() {
  static const LineStartPattern p(R"((?i)(?:(?:private|global)\s+)?rule\s+[A-Za-z_]\w*\b)", "pPgGrR");
  return p;
}

// Case-sensitive, so "Rule" heads a rule but gives it no name.
const LineStartPattern& rule_name() {
  static const LineStartPattern p(R"((?:(?:private|global)\s+)?rule\s+([A-Za-z_]\w*)\b)", "pgr");
  return p;
}

std::string_view cut_after_condition(std::string_view block) {
  const std::size_t cond = text::ifind_ascii(block, "condition:");
  if (cond == std::string_view::npos) return block;
  const std::size_t brace = block.find('}', cond);
  return brace == std::string_view::npos ? block : block.substr(0, brace + 1);
}

// Exactly one blank after "rule": a tab or two blanks there is prose.
bool has_rule_header(std::string_view block) {
  const std::string_view head = text::trim_start(block);
  for (const char* h : {"rule ", "private rule ", "global rule "}) {
    if (text::istarts_with_ascii(head, h)) return true;
  }
  for (const char* h : {"\nrule ", "\nprivate rule ", "\nglobal rule "}) {
    if (text::icontains_ascii(block, h)) return true;
  }
  return false;
}

bool has_rule_body(std::string_view block) {
  for (const char* b : {"meta:", "strings:", "condition:", "$s", "$1"}) {
    if (text::icontains_ascii(block, b)) return true;
  }
  return text::icontains_ascii(block, "sha256");
}

std::string yara_name(std::string_view rule) {
  if (auto m = rule_name().first(rule)) return std::string(m->str(1));
  return "yara_rule";
}

}  // namespace

std::vector<FoundRule> yara_rules(std::string_view text) {
  std::vector<std::size_t> starts;
  rule_start().scan(text, [&](std::size_t start, std::size_t, std::size_t) {
    starts.push_back(start);
    return true;
  });
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    const std::string_view block = cut_after_condition(text.substr(starts[i], end - starts[i]));
    if (has_rule_header(block) && has_rule_body(block)) texts.push_back(normalize_newlines(block));
  }
  return distinct_rules("yara", std::move(texts), &yara_name);
}

}  // namespace velka::rules::detail
