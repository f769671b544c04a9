#pragma once
// The ATT&CK phrase map "attack_map.yaml": for each technique, the phrases
// whose presence in an article is taken as a sign of it.
//
// Format: exactly one YAML document whose root is a sequence of mappings
// with the keys "technique_id", "technique_name" (any scalar, read as its
// text exactly as written) and "phrases" (a sequence of scalars; an empty
// value gives no phrases). Other keys are ignored; a key given twice is an
// error. A document holding only its start marker ("---") is the empty map;
// no document at all, or more than one, is an error. Nothing is trimmed,
// folded, de-duplicated or validated, and one error rejects the whole file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velka::rules {

struct TechRule {
  std::string technique_id;    // written into item_techniques.technique_id
  std::string technique_name;  // written beside it
  std::vector<std::string> phrases;  // file order; may be empty
};

// Reads and parses the phrase map at `path`. Throws velka::Error:
//  - "failed to read attack map yaml at '<path>'" (path as passed) with the
//    file system's error as cause: missing file, a directory, no access, or
//    bytes that are not UTF-8;
//  - "failed to parse attack_map.yaml" with the YAML error as cause.
std::vector<TechRule> load_attack_map(const std::string& path);
// The parse alone, with the YAML error itself (no outer message).
std::vector<TechRule> parse_attack_map(std::string_view text);

// The lookup used when tagging: `name` when it names a regular file
// (relative to the working directory); else exe_dir/config/<name> when
// `exe_dir` is known and something exists there (as text, invalid UTF-8
// replaced by U+FFFD); else `name` itself, so that load_attack_map reports
// its read error for that name.
std::string resolve_tagging_attack_map(const std::string& name,
                                       const std::optional<std::filesystem::path>& exe_dir);
// The same with the running executable's folder (none when it cannot be
// found).
std::string resolve_tagging_attack_map(const std::string& name);

}  // namespace velka::rules
