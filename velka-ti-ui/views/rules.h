#pragma once
// Rule exports: the YARA, Sigma and Snort rules of the artifacts table
// written out as one file per rule plus one bundle, in a new timestamped
// folder under "exports".
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared/core/db.h"
#include "shared/core/time.h"

namespace velka::ui {

// What differs between the three kinds.
struct RuleKind {
  const char* kind;          // artifact kind and subfolder
  const char* word;          // in the status messages
  const char* null_prefix;   // name of a rule without one, before the count
  const char* fallback;      // name when cleaning leaves nothing
  const char* extension;     // of each rule file
  const char* bundle_file;
  const char* bundle_before;  // around each rule in the bundle
  const char* bundle_after;
  const char* counted[2];     // extensions counted for the message
};

extern const RuleKind kYaraRules;
extern const RuleKind kSnortRules;
extern const RuleKind kSigmaRules;

// Rule file names are kept to a safe set: ASCII letters, digits, "-", "."
// and "_", every other character one "_"; a leading "." becomes "_" (no
// hidden files, no "." or ".."), and the name is cut to this many bytes.
inline constexpr std::size_t kMaxRuleNameBytes = 120;

// The cleaned name, never empty: `fallback` when nothing but "_" is left.
std::string sanitize_rule_name(std::string_view name, std::string_view fallback);

// Writes the rules of `kind` into `folder` (created with its parents): the
// subfolder of the kind with one file per rule, then the bundle. Returns the
// bundle's path. Throws velka::Error (the system's or the database's text,
// or "write <path>" for a rule file).
std::filesystem::path export_rules(db::Connection& conn, const std::filesystem::path& folder, const RuleKind& kind);
std::filesystem::path export_yara_rules(db::Connection& conn, const std::filesystem::path& folder);
std::filesystem::path export_snort_rules(db::Connection& conn, const std::filesystem::path& folder);
std::filesystem::path export_sigma_rules(db::Connection& conn, const std::filesystem::path& folder);

// "<root>/<kind>_YYYYmmdd_HHMMSS" for the UTC time `now`.
std::filesystem::path rule_export_folder(const std::filesystem::path& root, const RuleKind& kind,
                                         timeutil::Instant now);

// The export job (on its own thread): its own connection on the window's
// database `db_path`, the folder under `root` for `now`, the writer, the
// folder opened; returns the status message.
std::string run_rule_export(const std::filesystem::path& db_path, const RuleKind& kind,
                            const std::filesystem::path& root, timeutil::Instant now);

}  // namespace velka::ui
