/*
 * Turns a phrase-map file into TechRule values and works out which file a name refers to.
 * resolve_tagging_attack_map picks the path, load_attack_map reads it, and parse_attack_map builds
 * one rule per sequence element through parse_rule. Shape errors go through fail_at with the
 * offending node and the first one ends the parse, so a caller gets the full list or an exception.
 */
#include "velka-ti/rules/attack_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/yaml.h"
#include "platform/os_text.h"
#include "platform/process.h"
#include "shared/core/file.h"

namespace velka::rules {

namespace {

using yaml::fail_at;

// A scalar's text as written; a null (empty value) is the empty text.
std::string scalar_text(const yaml::Node& n, const char* key) {
  if (n.is_null()) return "";
  if (!n.is_scalar()) fail_at(n, std::string("\"") + key + "\" must be a scalar, found " + n.describe());
  return n.text();
}

// A null value gives no phrases, while a null element inside the sequence stays in the list as an
// empty phrase, because scalar_text maps it to "".
std::vector<std::string> phrase_list(const yaml::Node& n) {
  std::vector<std::string> out;
  if (n.is_null()) return out;
  if (!n.is_sequence()) fail_at(n, std::string("\"phrases\" must be a sequence, found ") + n.describe());
  out.reserve(n.size());
  for (std::size_t i = 0; i < n.size(); ++i) out.push_back(scalar_text(n.element(i), "phrases[]"));
  return out;
}

TechRule parse_rule(const yaml::Node& n) {
  if (!n.is_mapping()) fail_at(n, std::string("an entry must be a mapping, found ") + n.describe());
  for (std::size_t i = 0; i < n.size(); ++i) {
    yaml::Node key = n.key(i);
    if (!key.is_text()) fail_at(key, std::string("an entry key must be a scalar, found ") + key.describe());
  }
  yaml::reject_duplicate_keys(n, "");
  std::optional<yaml::Node> id = n.find("technique_id"), name = n.find("technique_name"), phrases = n.find("phrases");
  // These checks rely on fail_at not returning, since the optionals are dereferenced below
  // unchecked. A key present with a null value passes and becomes empty text or an empty list.
  if (!id) fail_at(n, "missing field \"technique_id\"");
  if (!name) fail_at(n, "missing field \"technique_name\"");
  if (!phrases) fail_at(n, "missing field \"phrases\"");
  return TechRule{scalar_text(*id, "technique_id"), scalar_text(*name, "technique_name"), phrase_list(*phrases)};
}

}  // namespace

std::vector<TechRule> parse_attack_map(std::string_view text) {
  std::vector<yaml::Document> docs = yaml::parse_all(text);
  if (docs.empty()) throw Error("the file holds no YAML document");
  if (docs.size() > 1) throw Error("the file holds more than one YAML document");
  yaml::Node root = docs.front().root();
  if (root.is_null()) return {};
  if (!root.is_sequence()) fail_at(root, std::string("the root must be a sequence, found ") + root.describe());
  std::vector<TechRule> rules;
  rules.reserve(root.size());
  for (std::size_t i = 0; i < root.size(); ++i) rules.push_back(parse_rule(root.element(i)));
  return rules;
}

std::vector<TechRule> load_attack_map(const std::string& path) {
  std::string text;
  // Reading and parsing are caught separately so that each failure gets its own outer message,
  // with the original error kept as cause.
  try {
    text = read_text_file(path);
  } catch (const Error& e) {
    throw Error::wrap("failed to read attack map yaml at '" + path + "'", e);
  }
  try {
    return parse_attack_map(text);
  } catch (const Error& e) {
    throw Error::wrap("failed to parse attack_map.yaml", e);
  }
}

std::string resolve_tagging_attack_map(const std::string& name,
                                       const std::optional<std::filesystem::path>& exe_dir) {
  // A NUL would cut the path short in the file system calls; the read then
  // reports the name as invalid.
  if (name.find('\0') != std::string::npos) return name;
  // The error_code overloads make a failed lookup count as "not there" instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return name;
  if (exe_dir) {
    // An absolute `name` replaces the whole left side of "/": "/etc/map.yaml" stays that path and
    // is not looked up under config.
    std::filesystem::path beside = *exe_dir / "config" / name;
    if (std::filesystem::exists(beside, ec)) return platform::display_path(beside);
  }
  return name;
}

std::string resolve_tagging_attack_map(const std::string& name) {
  return resolve_tagging_attack_map(name, platform::program_dir());
}

}  // namespace velka::rules
