#include "velka-ti/rules/attack_map.h"

#include <fcntl.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "platform/os_text.h"
#include "platform/process.h"
#include "shared/core/file.h"

namespace velka::rules {

namespace {

const char* describe(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Null: return "an empty value";
    case YAML::NodeType::Scalar: return "a scalar";
    case YAML::NodeType::Sequence: return "a sequence";
    case YAML::NodeType::Map: return "a mapping";
    default: return "nothing";
  }
}

// Shape errors in the YAML reader's own "error at line L, column C" form.
[[noreturn]] void fail_at(const YAML::Node& n, const std::string& what) {
  throw Error(YAML::Exception(n.Mark(), what).what());
}

// A scalar's text as written; a null (empty value) is the empty text.
std::string scalar_text(const YAML::Node& n, const char* key) {
  if (n.IsNull()) return "";
  if (!n.IsScalar()) fail_at(n, std::string("\"") + key + "\" must be a scalar, found " + describe(n));
  return n.Scalar();
}

std::vector<std::string> phrase_list(const YAML::Node& n) {
  std::vector<std::string> out;
  if (n.IsNull()) return out;
  if (!n.IsSequence()) fail_at(n, std::string("\"phrases\" must be a sequence, found ") + describe(n));
  for (const YAML::Node& p : n) out.push_back(scalar_text(p, "phrases[]"));
  return out;
}

TechRule parse_rule(const YAML::Node& n) {
  if (!n.IsMap()) fail_at(n, std::string("an entry must be a mapping, found ") + describe(n));
  // Nodes are handles: keep copies, since the iterator hands out temporaries.
  std::optional<YAML::Node> id, name, phrases;
  std::set<std::string> seen;
  for (auto it = n.begin(); it != n.end(); ++it) {
    YAML::Node key = it->first;
    if (!key.IsScalar()) fail_at(key, std::string("an entry key must be a scalar, found ") + describe(key));
    // yaml-cpp keeps both pairs of a repeated key without complaint.
    if (!seen.insert(key.Scalar()).second) fail_at(key, "duplicate key \"" + key.Scalar() + "\"");
    if (key.Scalar() == "technique_id") id = it->second;
    else if (key.Scalar() == "technique_name") name = it->second;
    else if (key.Scalar() == "phrases") phrases = it->second;
  }
  if (!id) fail_at(n, "missing field \"technique_id\"");
  if (!name) fail_at(n, "missing field \"technique_name\"");
  if (!phrases) fail_at(n, "missing field \"phrases\"");
  return TechRule{scalar_text(*id, "technique_id"), scalar_text(*name, "technique_name"), phrase_list(*phrases)};
}

std::vector<TechRule> parse_attack_map(const std::string& text) {
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(text);
  } catch (const YAML::Exception& e) {
    throw Error(e.what());
  }
  if (docs.empty()) throw Error("the file holds no YAML document");
  if (docs.size() > 1) throw Error("the file holds more than one YAML document");
  const YAML::Node& root = docs.front();
  if (root.IsNull()) return {};
  if (!root.IsSequence()) fail_at(root, std::string("the root must be a sequence, found ") + describe(root));
  std::vector<TechRule> rules;
  for (const YAML::Node& entry : root) rules.push_back(parse_rule(entry));
  return rules;
}

}  // namespace

std::vector<TechRule> load_attack_map(const std::string& path) {
  std::string text;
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
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return name;
  if (exe_dir) {
    std::filesystem::path beside = *exe_dir / "config" / name;
    if (std::filesystem::exists(beside, ec)) return platform::display_path(beside);
  }
  return name;
}

std::string resolve_tagging_attack_map(const std::string& name) {
  std::optional<std::filesystem::path> exe_dir;
  try {
    std::filesystem::path dir = platform::current_exe().parent_path();
    if (!dir.empty()) exe_dir = dir;
  } catch (const Error&) {
  }
  return resolve_tagging_attack_map(name, exe_dir);
}

}  // namespace velka::rules
