/*
 * Pulls indicators out of stored rule texts with a fixed table of patterns and writes them to
 * iocs. extract_rule_iocs does the text work alone: it collects matches pattern by pattern, sorts
 * them and drops neighbouring repeats. extract_iocs_from_rules feeds it each selected artifact and
 * inserts the candidates under that artifact's item. A pattern's position in kPatterns ties the
 * parts together, as it selects the compiled regex and ranks the type in the sort.
 */
#include "velka-ti/rules/extract_iocs_from_rules.h"

#include <algorithm>
#include <array>
#include <string>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/schema/iocs_writes.h"

namespace velka::rules {

namespace {

enum class ValueForm { kAsWritten, kDomain, kAsciiLower, kUpper };

struct RulePattern {
  std::string_view type;
  const char* pattern;
  ValueForm form;
};

// In the order they run, which is also the sort order of the types.
constexpr std::array<RulePattern, 8> kPatterns = {{
    {ioc::kTypeDomain, R"((?i)\b([a-z0-9][a-z0-9\-]{0,62}\.)+[a-z]{2,}\b)", ValueForm::kDomain},
    {ioc::kTypeIp, R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", ValueForm::kAsWritten},
    {ioc::kTypeUrl, R"((?i)\bhttps?://[^\s'"<>]+)", ValueForm::kAsWritten},
    {ioc::kTypeMd5, R"((?i)\b[a-f0-9]{32}\b)", ValueForm::kAsWritten},
    {ioc::kTypeSha1, R"((?i)\b[a-f0-9]{40}\b)", ValueForm::kAsWritten},
    {ioc::kTypeSha256, R"((?i)\b[a-f0-9]{64}\b)", ValueForm::kAsWritten},
    {ioc::kTypeEmail, R"((?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", ValueForm::kAsciiLower},
    {ioc::kTypeCve, R"((?i)\bCVE-\d{4}-\d{3,7}\b)", ValueForm::kUpper},
}};

// The domain pattern limits a label before a dot to 63 characters (1 + 62) but not the number of
// labels, so the total length is checked separately.
constexpr std::size_t kMaxDomainBytes = 253;

// Compiled on the first call; C++ makes the initialisation of a local static thread-safe. Entry i
// must be built from kPatterns[i], because the caller pairs the two by index.
const std::array<Regex, kPatterns.size()>& compiled_patterns() {
  static const std::array<Regex, kPatterns.size()> compiled = [] {
    return std::array<Regex, kPatterns.size()>{
        Regex(kPatterns[0].pattern), Regex(kPatterns[1].pattern), Regex(kPatterns[2].pattern),
        Regex(kPatterns[3].pattern), Regex(kPatterns[4].pattern), Regex(kPatterns[5].pattern),
        Regex(kPatterns[6].pattern), Regex(kPatterns[7].pattern)};
  }();
  return compiled;
}

// A match waiting to be sorted. The lower-case key is stored so that the sort does not rebuild it
// for each comparison.
struct Found {
  std::size_t type_rank;
  std::string sort_key;
  ioc::IocCandidate candidate;
};

}  // namespace

std::vector<ioc::IocCandidate> extract_rule_iocs(std::string_view text) {
  // `text` may be redirected to this buffer, so it has to live until the last pattern has run.
  std::string storage;
  if (!Regex::is_valid_utf8(text)) {
    storage = text::to_valid_utf8(text);
    text = storage;
  }
  const auto& patterns = compiled_patterns();
  std::vector<Found> found;
  for (std::size_t rank = 0; rank < kPatterns.size(); ++rank) {
    const RulePattern& p = kPatterns[rank];
    patterns[rank].for_each(text, [&](const RegexMatch& m) {
      std::string value(m.str());
      switch (p.form) {
        case ValueForm::kAsWritten: break;
        case ValueForm::kDomain:
          // Leaves the lambda only, so this match is dropped and the other matches are unaffected.
          if (value.size() > kMaxDomainBytes) return;
          break;
        case ValueForm::kAsciiLower: value = text::ascii_lower(value); break;
        // The match holds only the letters C, V, E and digits, so ASCII
        // upper-casing is the whole Unicode upper-casing here.
        case ValueForm::kUpper: value = text::ascii_upper(value); break;
      }
      // The key must be taken before `value` is moved from on the next line.
      std::string key = text::unicode_lower(value);
      found.push_back(Found{rank, std::move(key), ioc::IocCandidate{std::move(value), std::string(p.type)}});
    });
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.type_rank != b.type_rank) return a.type_rank < b.type_rank;
    return a.sort_key < b.sort_key;
  });
  std::vector<ioc::IocCandidate> out;
  out.reserve(found.size());
  for (Found& f : found) {
    if (!out.empty() && out.back().ioc_type == f.candidate.ioc_type &&
        text::iequals_ascii(out.back().value, f.candidate.value)) {
      continue;
    }
    out.push_back(std::move(f.candidate));
  }
  return out;
}

std::size_t extract_iocs_from_rules(db::Connection& conn, std::ostream& out) {
  db::Statement rules = conn.prepare(
      "SELECT id, item_id, kind, name, content FROM artifacts "
      "WHERE kind IN ('sigma','yara','snort','suricata','kql','splunk','other')");
  db::Statement insert = conn.prepare(
      "INSERT OR IGNORE INTO iocs (item_id, type, value, first_seen_at) VALUES (?1, ?2, ?3, datetime('now'))");
  std::size_t count = 0;
  // The SELECT stays open while rows are committed inside the loop; the inserts go to iocs, not to
  // the table being read.
  while (rules.step()) {
    const std::int64_t item_id = rules.column_int64(1);
    for (const ioc::IocCandidate& c : extract_rule_iocs(rules.column_view(4))) {
      // Each row commits by itself, together with its curated mark.
      db::Transaction tx(conn);
      insert.reset();
      insert.bind_all(item_id, c.ioc_type, c.value);
      insert.run();
      // Tested before note_iocs_inserted is called, since any write made there could replace the
      // value of changes(). An ignored duplicate gives 0 and is neither counted nor noted.
      if (conn.changes() != 0) {
        ++count;
        schema::note_iocs_inserted(conn, 1);
      }
      tx.commit();
    }
  }
  out << "[+] Extracted " << count << " IOCs from rules\n";
  return count;
}

}  // namespace velka::rules
