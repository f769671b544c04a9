#pragma once
// Detection rules carried inside article prose: YARA rules, Sigma rules in
// YAML (fenced or not) and Snort/Suricata signatures. They are recognised by
// their textual shape only (there is no rule engine), cut out of the text,
// cleaned and stored as `artifacts` rows of the article's item.
//
// All functions are thread-safe: the compiled patterns are process-wide,
// built once on first use and read-only afterwards. Any input is accepted:
// text that is not valid UTF-8 is read with each ill-formed sequence taken
// as U+FFFD, and every scan is linear in the size of the text (apart from
// sorting the rules found), so hostile text cannot make a call hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/db.h"

namespace velka::rules {

// One rule found in a text, as it is stored.
struct FoundRule {
  std::string kind;     // "yara", "sigma" or "snort" (Suricata rules are "snort")
  std::string name;     // display name
  std::string content;  // the rule text, cleaned by normalize_newlines
};

// The rules of `text` in the order they are written: the YARA rules, then the
// Sigma rules (each of the two sorted byte-wise, without duplicates), then
// the Snort/Suricata rules in the order of discovery, each text once. Touches
// no database; an empty text or one without rules gives an empty list.
std::vector<FoundRule> find_rules_in_text(std::string_view text);

// Finds the rules of `text` and inserts each as a row of `artifacts`
// (item_id, kind, name, content) with INSERT OR IGNORE, so a rule already
// stored for the item with the same kind and content adds nothing. Returns
// the number of rows actually inserted. The YARA rules are written first,
// then the Sigma rules, then the Snort/Suricata rules; no transaction is
// opened, so each row commits on its own. The first failing insert (locked
// database, `item_id` without an `items` row while foreign keys are on, full
// disk) throws its db::DbError unchanged: rows written before it stay, the
// rules not yet written are dropped. Prints nothing; executes no statement
// when the text holds no rule.
std::size_t extract_rules_from_text(db::Connection& conn, std::int64_t item_id,
                                    std::string_view text);

// The inserting half of extract_rules_from_text, for rules found beforehand
// (find_rules_in_text), so that a writer can scan a long text before it
// takes the database's write lock. The same rows, order, count and failures.
std::size_t store_rules(db::Connection& conn, std::int64_t item_id, const std::vector<FoundRule>& rules);

// The cleaning applied to every rule before it is stored: CR LF and lone CR
// become LF, every line loses its trailing white space (leading white space,
// empty lines and runs of them stay), and the whole is trimmed. Idempotent.
std::string normalize_newlines(std::string_view text);

// True when `text` is a Sigma rule: it has a top-level "detection:" key (at
// the very start or at the start of a line) and it parses as exactly one
// YAML document whose value is a mapping with the key "detection" and the key
// "title" or "logsource" (any values; keys compared exactly). Invalid YAML
// (including a key given twice in one mapping), an empty text and several
// documents give false.
bool is_sigma_rule(std::string_view text);

}  // namespace velka::rules
