// The YAML side of Sigma rules: the test that decides whether a candidate
// is one, and its title as the display name.
//
// Only the top-level keys and the title are needed; a repeated key at any
// depth makes the candidate invalid YAML. Aliases are the nodes they name,
// never copies, so no candidate can grow in the reading.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/core/text.h"
#include "shared/core/yaml.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/rules/rule_scan.h"

namespace velka::rules {

namespace {

// What one YAML document tells about a Sigma rule.
struct TopLevel {
  bool is_map = false;
  std::vector<std::string> keys;  // top-level keys that are texts
  // The scalar under the top-level key "title" (tag, text), when it is one.
  std::optional<std::pair<std::string, std::string>> title;

  bool has(std::string_view key) const {
    for (const std::string& k : keys) {
      if (k == key) return true;
    }
    return false;
  }
};

// `text` read as exactly one YAML document; none for invalid YAML, a
// repeated key, no document or several.
std::optional<TopLevel> read_single_document(std::string_view text) {
  std::vector<yaml::Document> docs;
  try {
    docs = yaml::parse_all(text, yaml::ParseOptions{.reject_duplicate_keys = true});
  } catch (const Error&) {
    return std::nullopt;
  }
  if (docs.size() != 1) return std::nullopt;
  TopLevel out;
  yaml::Node root = docs.front().root();
  out.is_map = root.is_mapping();
  if (!out.is_map) return out;
  for (std::size_t i = 0; i < root.size(); ++i) {
    yaml::Node key = root.key(i);
    if (!key.is_text()) continue;
    out.keys.push_back(key.text());
    yaml::Node value = root.value(i);
    if (key.text() == "title" && value.is_text()) out.title.emplace(value.tag(), value.text());
  }
  return out;
}

// True when a scalar is text rather than a null, boolean or number of the
// YAML core schema: quoted scalars and "!!str" always are, plain ones unless
// they spell one of those.
bool is_string_scalar(const std::string& tag, const std::string& value) {
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return true;
  static const Regex non_string(
      R"(^(?:~|null|Null|NULL|true|True|TRUE|false|False|FALSE|[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+|)"
      R"([-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$)");
  return !non_string.search(value);
}

}  // namespace

bool is_sigma_rule(std::string_view text) {
  if (text.find("\ndetection:") == std::string_view::npos &&
      !text::trim_start(text).starts_with("detection:")) {
    return false;
  }
  const std::optional<TopLevel> doc = read_single_document(text);
  return doc && doc->is_map && doc->has("detection") &&
         (doc->has("title") || doc->has("logsource"));
}

namespace detail {

std::string sigma_rule_name(std::string_view rule) {
  if (const std::optional<TopLevel> doc = read_single_document(rule); doc && doc->is_map && doc->title) {
    const auto& [tag, value] = *doc->title;
    const std::string_view t = text::trim(value);
    if (is_string_scalar(tag, value) && !t.empty()) return std::string(t);
  }
  static const LineStartPattern fallback(R"((?mi)title\s*:\s*["']?([^"'\n\r]+)["']?\s*$)", "tT");
  if (auto m = fallback.first(rule)) {
    const std::string_view t = text::trim(m->str(1));
    if (!t.empty()) return std::string(t);
  }
  return "sigma_rule";
}

}  // namespace detail

}  // namespace velka::rules
