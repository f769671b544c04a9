/*
 * Turns an article's content into lower-cased sentence text, searches that for the phrases of a
 * technique map and stores the hits as rows. Cleaning is a chain of passes that each return a new
 * string, so the order of the calls in technique_scope decides what later passes see. The matcher
 * puts all phrases into one scanner and finds the way back from phrase to rule through parallel
 * index vectors.
 */
#include "velka-ti/rules/tag_item_techniques.h"

#include <set>

#include "shared/core/text.h"

namespace velka::rules {

namespace {

// `size` is at least 1 even when nothing could be decoded, so the caller's loop moves on. Invalid
// bytes count as non-space and stay inside their word.
bool is_space_at(std::string_view s, std::size_t i, std::size_t* size) {
  text::Decoded d = text::decode_next(s, i);
  *size = d.size == 0 ? 1 : d.size;
  return d.valid && text::is_white_space(d.code_point);
}

// Splits at runs of white space and calls `word` for each word.
template <class Fn>
void for_each_word(std::string_view s, Fn word) {
  // npos means "between words"; otherwise this is where the current word began.
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t size = 1;
    bool space = is_space_at(s, i, &size);
    if (space && start != std::string_view::npos) {
      word(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += size;
  }
  if (start != std::string_view::npos) word(s.substr(start));
}

bool is_link_word(std::string_view w) {
  std::string head = text::ascii_lower(w.substr(0, 8));
  std::string_view h = head;
  return h.starts_with("http://") || h.starts_with("https://") || h.starts_with("www.");
}

std::string without_links(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for_each_word(content, [&](std::string_view w) {
    if (is_link_word(w)) return;
    if (!out.empty()) out += ' ';
    out += w;
  });
  return out;
}

// One pass is the same as cutting the first span again and again: what is
// kept before a cut never ends in "[", so no new "[[" forms at a seam.
std::string without_bracket_spans(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t open = s.find("[[", pos);
    if (open == std::string_view::npos) break;
    // The first "]]" closes the span even when another "[[" lies between: "[[a [[b]] c]]" leaves "
    // c]]".
    std::size_t close = s.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    out.append(s.substr(pos, open - pos));
    pos = close + 2;
  }
  out.append(s.substr(pos));
  return out;
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for_each_word(s, [&](std::string_view w) {
    if (!out.empty()) out += ' ';
    out += w;
  });
  return out;
}

std::vector<std::string_view> split_sentences(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '.' && c != '!' && c != '?') continue;
    // Each end mark closes a sentence by itself: "What?!" gives "What?" and "!", and both count
    // towards the window.
    std::string_view sentence = text::trim(s.substr(start, i + 1 - start));
    if (!sentence.empty()) out.push_back(sentence);
    start = i + 1;
  }
  std::string_view rest = text::trim(s.substr(start));
  if (!rest.empty()) out.push_back(rest);
  return out;
}

std::string normalized_phrase(std::string_view phrase) {
  std::string p = text::unicode_lower(phrase);
  for (char& c : p) {
    if (c == '-' || c == '_') c = ' ';
  }
  return p;
}

}  // namespace

std::string technique_scope(std::string_view content, SentenceWindow window) {
  // `sentences` holds views into `cleaned`, which must therefore outlive it. White space is
  // collapsed last because cutting a span leaves the blanks on both sides of it.
  const std::string cleaned = collapse_white_space(without_bracket_spans(without_links(content)));
  const std::vector<std::string_view> sentences = split_sentences(cleaned);
  const std::size_t n = sentences.size();
  // The test keeps the unsigned subtraction from wrapping. With 10 sentences and the window (2,
  // 3), `end` is 7 and sentences 2 to 6 stay; with 4 sentences `end` is 1, so all 4 stay.
  const std::size_t end = n < window.second ? 0 : n - window.second;
  std::size_t from = 0;
  std::size_t to = n;
  if (window.first < end) {
    from = window.first;
    to = end;
  }
  std::string joined;
  for (std::size_t i = from; i < to; ++i) {
    if (!joined.empty()) joined += ' ';
    joined += sentences[i];
  }
  return text::unicode_lower(joined);
}

TechniqueMatcher::TechniqueMatcher(const std::vector<TechRule>& map) {
  std::vector<LiteralScanner::Literal> literals;
  for (const TechRule& rule : map) {
    bool always = false;
    for (const std::string& phrase : rule.phrases) {
      std::string p = normalized_phrase(phrase);
      if (p.empty()) {
        always = true;
      } else {
        // The rule is appended only after its phrases, so rules_.size() is already the index it
        // will get. phrase_rule_ and `literals` must grow together, as the scanner's literal
        // number indexes phrase_rule_.
        phrase_rule_.push_back(rules_.size());
        literals.push_back({std::move(p), LiteralScanner::kFirstOnly});
      }
    }
    rules_.emplace_back(rule.technique_id, rule.technique_name);
    always_.push_back(always ? 1 : 0);
  }
  phrases_ = LiteralScanner(literals);
}

// Marks start as a copy of always_, so a rule with an empty phrase hits whatever the scope holds.
std::vector<std::pair<std::string, std::string>> TechniqueMatcher::find(std::string_view scope) const {
  // A rule matches when any of its phrases does; which one is of no
  // consequence.
  std::vector<char> matched = always_;
  phrases_.scan(scope, [&](std::size_t literal, std::size_t) {
    matched[phrase_rule_[literal]] = 1;
    return true;
  });
  std::vector<std::pair<std::string, std::string>> hits;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    // The mark is tested before the id is recorded; otherwise an unmatched rule would block a
    // later matching one with the same id.
    if (matched[i] && seen.insert(rules_[i].first).second) hits.push_back(rules_[i]);
  }
  return hits;
}

std::vector<std::pair<std::string, std::string>> find_techniques(std::string_view scope,
                                                                 const std::vector<TechRule>& map) {
  return TechniqueMatcher(map).find(scope);
}

std::size_t tag_item_techniques(db::Connection& conn, std::int64_t item_id, SentenceWindow window,
                                const std::string& map_name) {
  // Loaded before the item is read, so a bad map throws even for an item that does not exist.
  const std::vector<TechRule> map = load_attack_map(resolve_tagging_attack_map(map_name));

  std::string scope;
  {
    db::Statement st = conn.prepare("SELECT content FROM items WHERE id = ?1");
    st.bind(1, item_id);
    if (!st.step() || st.is_null(0)) return 0;
    // The scope is an owned string, so it outlives the statement, which ends with this block
    // before the write begins.
    scope = technique_scope(st.column_view(0), window);
  }
  // Needed because an empty phrase would otherwise tag an item without text.
  if (scope.empty()) return 0;
  const auto hits = find_techniques(scope, map);
  if (hits.empty()) return 0;

  std::size_t inserted = 0;
  try {
    db::Transaction tx(conn);
    db::Statement st = conn.prepare(
        "INSERT INTO item_techniques (item_id, technique_id, technique_name)\n"
        "             VALUES (?1, ?2, ?3)\n"
        "             ON CONFLICT(item_id, technique_id) DO NOTHING;");
    for (const auto& [id, name] : hits) {
      st.reset();
      st.bind_all(item_id, id, name);
      st.run();
      // An insert skipped by the conflict clause changes no row and is not counted.
      if (conn.changes() != 0) ++inserted;
    }
    tx.commit();
  } catch (const Error& e) {
    throw Error::wrap("failed to upsert item_techniques", e);
  }
  return inserted;
}

}  // namespace velka::rules
