#include "velka-ti/rules/rule_harvest.h"

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/rules/rule_scan.h"

namespace velka::rules {

namespace {

// The scanners run with the pattern engine's own UTF-8 check switched off,
// so they only ever see text that passed it. Stored article text is valid
// already; anything else is read with U+FFFD in place of each bad sequence
// rather than skipped whole.
std::string_view valid_text(std::string_view text, std::string& storage) {
  if (Regex::is_valid_utf8(text)) return text;
  storage = text::to_valid_utf8(text);
  return storage;
}

constexpr const char* kInsertRule =
    "INSERT OR IGNORE INTO artifacts (item_id, kind, name, content) VALUES (?1, ?2, ?3, ?4)";

void append(std::vector<FoundRule>& to, std::vector<FoundRule> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::string normalize_newlines(std::string_view text) {
  const std::string unified = detail::unify_line_feeds(text);
  std::string out;
  out.reserve(unified.size());
  for (std::string_view line : text::split_lines(unified)) {
    out.append(text::trim_end(line));
    out.push_back('\n');
  }
  return std::string(text::trim(out));
}

std::vector<FoundRule> find_rules_in_text(std::string_view input) {
  std::string storage;
  const std::string_view text = valid_text(input, storage);
  std::vector<FoundRule> rules = detail::yara_rules(text);
  const std::vector<std::string_view> lines = text::split_lines(text);
  append(rules, detail::sigma_rules(text, lines));
  append(rules, detail::snort_rules(lines));
  return rules;
}

std::size_t store_rules(db::Connection& conn, std::int64_t item_id, const std::vector<FoundRule>& rules) {
  if (rules.empty()) return 0;
  db::Statement st = conn.prepare(kInsertRule);
  std::size_t inserted = 0;
  for (const FoundRule& r : rules) {
    st.reset();
    st.bind_all(item_id, r.kind, r.name, r.content);
    st.run();
    // An ignored duplicate changes nothing and counts nothing.
    if (conn.changes() != 0) ++inserted;
  }
  return inserted;
}

std::size_t extract_rules_from_text(db::Connection& conn, std::int64_t item_id, std::string_view input) {
  return store_rules(conn, item_id, find_rules_in_text(input));
}

}  // namespace velka::rules
