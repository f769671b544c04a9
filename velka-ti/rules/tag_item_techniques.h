#pragma once
// ATT&CK technique tags of one stored article, found by the phrases of the
// phrase map in the article's body sentences. Runs on request only. Rows are
// only ever added: a technique found once stays recorded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/literal_scanner.h"
#include "velka-ti/rules/attack_map.h"

namespace velka::rules {

// Sentences left out at the start (first) and at the end (second).
using SentenceWindow = std::pair<std::size_t, std::size_t>;

// The text the phrases are searched in, from an article's content:
// 1. words (split at Unicode white space) whose ASCII-lower-cased form
//    starts with "http://", "https://" or "www." are dropped;
// 2. each span from the first "[[" through the next "]]" is cut out, again
//    and again, until no "[[" is left or the first has no "]]" after it;
// 3. white-space runs become one blank, and both ends are trimmed;
// 4. sentences end after every ".", "!" or "?" (no abbreviation handling);
// 5. with n sentences and the window (s, e): when s < n - e, sentences s up
//    to n - e (from 0) are kept, otherwise all of them;
// 6. the kept sentences are joined by blanks and lower-cased (Unicode).
// Empty when no sentence is left. Never fails; linear in the content.
std::string technique_scope(std::string_view content, SentenceWindow window);

// The techniques whose phrases occur in `scope`, in map order, each id once
// with the name of the first rule that matched it. A phrase is lower-cased
// with "-" and "_" made blanks, and matches when it is empty or is a
// substring of `scope` (no word boundaries).
std::vector<std::pair<std::string, std::string>> find_techniques(std::string_view scope,
                                                                 const std::vector<TechRule>& map);

// The same search for many scopes with one map: the normalised phrases of
// every rule in one index, so that one pass over a scope finds them all.
// Read-only once built; may be used from many threads at once.
class TechniqueMatcher {
 public:
  explicit TechniqueMatcher(const std::vector<TechRule>& map);
  // find_techniques(scope, map) for the map this was built from.
  std::vector<std::pair<std::string, std::string>> find(std::string_view scope) const;

 private:
  std::vector<std::pair<std::string, std::string>> rules_;  // id and name, in map order
  std::vector<char> always_;                // rules with an empty phrase
  std::vector<std::size_t> phrase_rule_;    // literal -> rule
  LiteralScanner phrases_;
};

// Tags the item: loads the phrase map named `map_name` (working directory
// first, then the config folder beside the executable; errors of
// load_attack_map thrown unchanged), reads the item's `content`, and
// inserts every technique found into `item_techniques` in one deferred
// transaction (ON CONFLICT DO NOTHING: an existing row, its name included,
// stays as it is). Returns the number of rows inserted; 0 without any write
// when the item does not exist, its content is NULL or empty after
// clean-up, or nothing matches. A failed read throws the database error; a
// failed write rolls back and throws "failed to upsert item_techniques"
// with the database error as cause.
std::size_t tag_item_techniques(db::Connection& conn, std::int64_t item_id, SentenceWindow window,
                                const std::string& map_name);

}  // namespace velka::rules
