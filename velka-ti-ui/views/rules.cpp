/*
 * Exports the stored rules of one kind to disk and reports the outcome as a single status line.
 * run_rule_export opens its own connection, derives the timestamped folder, hands both to
 * export_rules and, on success, opens the folder and counts the files in it. export_rules makes
 * one pass over the artifact rows, writing a file per rule while it gathers the bundle in memory,
 * and writes the bundle last. The differences between the kinds are data in the RuleKind
 * constants, so the code has no branch per kind.
 */
#include "velka-ti-ui/views/rules.h"

#include <set>
#include <system_error>

#include "shared/core/file.h"
#include "shared/core/output_file.h"
#include "shared/core/text.h"
#include "velka-ti-ui/app/bridge.h"
#include "velka-ti-ui/app/opener.h"

namespace velka::ui {

namespace fs = std::filesystem;

// An unused slot in the last member is nullptr, which count_rule_files skips.
const RuleKind kYaraRules{"yara", "YARA", "rule_", "yara_rule", ".yar", "yara_bundle.yar",
                          "", "\n\n/* ---- next rule ---- */\n\n", {"yar", nullptr}};
const RuleKind kSnortRules{"snort", "SNORT", "rule_", "snort_rule", ".rules", "snort_bundle.rules",
                           "", "\n\n# ---- next rule ----\n\n", {"rules", nullptr}};
const RuleKind kSigmaRules{"sigma", "SIGMA", "sigma_rule_", "sigma_rule", ".yml", "sigma_bundle.yml",
                           "---\n", "\n", {"yml", "yaml"}};

namespace {

// Rule names and texts must be valid UTF-8, as the files made of them are.
constexpr db::Utf8 kShown = db::Utf8::kValid;

// A folder that already exists is no error here, so export_rules can be given an existing one.
void make_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw os_error(ec.value());
}

void write_whole(const fs::path& path, std::string_view bytes) {
  auto out = OutputFile::create(path.string());
  out.append(bytes);
  out.close();
}

// Plain range tests do not depend on the locale, and they admit only ASCII, so sanitize_rule_name
// can narrow a kept code point to char without loss.
bool is_kept(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '-' ||
         cp == '.' || cp == '_';
}

// Compares the text after the last dot, case included: "a.b.yml" counts as "yml", a name without a
// dot is passed over. A folder that cannot be opened counts as 0.
std::size_t count_rule_files(const fs::path& dir, const RuleKind& kind) {
  std::size_t n = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    for (const char* counted : kind.counted)
      if (counted && ext == counted) {
        ++n;
        break;
      }
  }
  return n;
}

}  // namespace

// Works by code point, so a multi-byte character becomes one "_". For example "../a b" turns into
// ".._a_b" and then "_._a_b".
std::string sanitize_rule_name(std::string_view name, std::string_view fallback) {
  std::string out;
  for (auto c : text::CodePoints(name)) out += is_kept(c.code_point) ? static_cast<char>(c.code_point) : '_';
  // A leading dot would hide the file (and "." or ".." name no file at all).
  if (!out.empty() && out[0] == '.') out[0] = '_';
  // Only ASCII is left by now, so the cut cannot split a character. The fallback test comes after
  // it because the cut may remove the only characters that were not "_".
  if (out.size() > kMaxRuleNameBytes) out.resize(kMaxRuleNameBytes);
  if (out.find_first_not_of('_') == std::string::npos) return std::string(fallback);
  return out;
}

fs::path export_rules(db::Connection& conn, const fs::path& folder, const RuleKind& kind) {
  make_folder(folder);
  const fs::path rules_dir = folder / kind.kind;
  make_folder(rules_dir);
  // The kind is joined into the SQL text as it stands, so it must be a plain word without quotes.
  // The fixed order keeps numbered names and suffixes the same from one export of the same rows to
  // the next.
  auto st = conn.prepare(std::string("SELECT name, content FROM artifacts WHERE kind='") + kind.kind +
                         "' ORDER BY item_id ASC, id ASC");
  std::set<std::string> used;
  std::string bundle;
  std::size_t written = 0;
  while (st.step()) {
    std::optional<std::string> stored = st.read_optional_text(0, kShown);
    std::string content = st.read_text(1, kShown);
    // The number counts all rules written so far, named ones included: a nameless third YARA rule
    // becomes "rule_2". An empty name is not null and ends up as the fallback instead.
    std::string name = stored ? *stored : kind.null_prefix + std::to_string(written);
    const std::string clean = sanitize_rule_name(name, kind.fallback);
    std::string candidate = clean;
    // Three rules named "a" become "a", "a_1" and "a_2"; a suffix already taken by another rule is
    // passed over. The suffix is added after the length cut, so the result may exceed
    // kMaxRuleNameBytes.
    for (std::size_t suffix = 1; used.count(candidate); ++suffix) candidate = clean + "_" + std::to_string(suffix);
    used.insert(candidate);
    const fs::path file = rules_dir / (candidate + kind.extension);
    try {
      write_whole(file, content);
    } catch (const Error& e) {
      throw Error("write " + display(file), {e.message()});
    }
    bundle += kind.bundle_before;
    bundle += content;
    bundle += kind.bundle_after;
    ++written;
  }
  const fs::path bundle_path = folder / kind.bundle_file;
  // Reached only when every rule file was written; with no matching rows the bundle is written
  // empty.
  write_whole(bundle_path, bundle);
  return bundle_path;
}

fs::path export_yara_rules(db::Connection& conn, const fs::path& folder) { return export_rules(conn, folder, kYaraRules); }
fs::path export_snort_rules(db::Connection& conn, const fs::path& folder) {
  return export_rules(conn, folder, kSnortRules);
}
fs::path export_sigma_rules(db::Connection& conn, const fs::path& folder) {
  return export_rules(conn, folder, kSigmaRules);
}

fs::path rule_export_folder(const fs::path& root, const RuleKind& kind, timeutil::Instant now) {
  return root / (std::string(kind.kind) + "_" + timeutil::format_utc(now, "%Y%m%d_%H%M%S"));
}

std::string run_rule_export(const fs::path& db_path, const RuleKind& kind, const fs::path& root,
                            timeutil::Instant now) {
  const std::string word = kind.word;
  // Declared outside the try so that the connection outlives it. Opening comes before any folder
  // is made, so a failed open leaves nothing on disk.
  std::optional<db::Connection> conn;
  try {
    const std::string path = db_path.string();
    // The database library cannot take a path with a NUL in it.
    if (path.find('\0') != std::string::npos) throw Error("path contains a NUL character");
    conn.emplace(db::Connection::open(path));
  } catch (const Error& e) {
    return word + " export failed: DB open error: " + e.message();
  }
  const fs::path folder = rule_export_folder(root, kind, now);
  try {
    export_rules(*conn, folder, kind);
  } catch (const Error& e) {
    return word + " export failed: " + e.message();
  }
  open_target(display(folder));
  return "\u2714 " + word + " export completed (" + std::to_string(count_rule_files(folder / kind.kind, kind)) +
         " rules) : " + display(folder);
}

}  // namespace velka::ui
