/*
 * Collects every problem of a bundle in one list instead of stopping at the first, so a test can
 * print them together. check_stix_bundle is the way in: it walks the whole JSON tree for nulls and
 * empty lists, then tests the bundle's own members and each object in turn. Patterns go through
 * StixPattern, a recursive-descent parser that moves a single position through the text and gives
 * up at the first error. The parser only judges a pattern and builds no tree.
 */
#pragma once
// A check of a STIX 2.1 bundle of indicators against the rules of the
// OASIS JSON schemas that a consumer enforces: required members, the forms
// of identifiers and timestamps, no null values and no empty lists, custom
// property names; and of their patterns against the STIX 2.1 patterning
// rules: the grammar of observation and comparison expressions and of
// literals, cyber-observable object types only, and hash values that are
// hex digits of their algorithm's length. Returns the problems found (empty
// when the bundle passes).
#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velka::test {

// A value that is missing reaches this as null and fails like any other non-string. The UUID must
// be lower case, with a version digit from 1 to 5 and a variant digit of 8, 9, a or b.
inline bool is_stix_id(const nlohmann::json& v, const std::string& type) {
  static const std::regex uuid(
      "[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  const std::string prefix = type + "--";
  // rfind with position 0 can match only at the start, so it is a test for a prefix. It must come
  // first, because the part after the prefix is cut off by length alone.
  return s.rfind(prefix, 0) == 0 && std::regex_match(s.substr(prefix.size()), uuid);
}

inline bool is_stix_timestamp(const nlohmann::json& v) {
  // Exactly three fraction digits and a closing Z are required. The fixed width is what lets
  // check_stix_bundle compare two timestamps as plain strings.
  static const std::regex ts(R"(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}Z)");
  return v.is_string() && std::regex_match(v.get<std::string>(), ts);
}

// No null anywhere, no empty list anywhere.
inline void check_no_null_or_empty(const nlohmann::json& v, const std::string& where,
                                   std::vector<std::string>& problems) {
  if (v.is_null()) problems.push_back(where + ": null value");
  if (v.is_array() && v.empty()) problems.push_back(where + ": empty list");
  if (v.is_structured()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // The path grows by the member's name, or by "[]" for a list element, because key() may be
      // asked only of an object's iterator. An empty labels list in an object is reported as
      // "/objects/[]/labels: empty list".
      check_no_null_or_empty(*it, where + "/" + (v.is_object() ? it.key() : "[]"), problems);
    }
  }
}

// The STIX 2.1 patterning grammar, for the comparisons it allows.
class StixPattern {
 public:
  explicit StixPattern(const std::string& text) : s_(text) {}

  // Empty when the pattern is valid, else what is wrong with it.
  std::string problem() {
    // The parsing methods report failure by throwing a string, caught only here, where the
    // position reached is added. The position is not reset, so an object serves for one call.
    try {
      observations();
      blanks();
      // The grammar may end before the text does: in "[url:value = 'a'] x" the observation is
      // complete, and only this test notices the rest.
      if (pos_ != s_.size()) fail("text after the pattern");
    } catch (const std::string& what) {
      return what + " at " + std::to_string(pos_);
    }
    return "";
  }

 private:
  [[noreturn]] void fail(const std::string& what) { throw what; }
  void blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  // Matches without looking at what follows, which suits brackets and operators; words go through
  // keyword(). Leading blanks stay consumed even when the match fails, which does no harm, as the
  // other tokens skip them too.
  bool take(const std::string& word) {
    blanks();
    if (s_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }
  bool keyword(const char* word) {
    blanks();
    const std::string w(word);
    if (s_.compare(pos_, w.size(), w) != 0) return false;
    const std::size_t after = pos_ + w.size();
    // A keyword must not run on into a longer word: "ORDER" is not OR followed by "DER".
    if (after < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[after])) || s_[after] == '_')) return false;
    pos_ = after;
    return true;
  }
  // Handles a chain of bracketed or parenthesized expressions. The connecting words are treated
  // alike, without precedence, since only validity matters here and not the meaning.
  void observations() {
    do {
      if (take("(")) {
        observations();
        if (!take(")")) fail("no closing parenthesis");
      } else {
        if (!take("[")) fail("no observation expression");
        comparisons();
        if (!take("]")) fail("no closing bracket");
      }
    } while (keyword("AND") || keyword("OR") || keyword("FOLLOWEDBY"));
  }
  void comparisons() {
    do {
      if (take("(")) {
        comparisons();
        if (!take(")")) fail("no closing parenthesis");
      } else {
        comparison();
      }
    } while (keyword("AND") || keyword("OR"));
  }
  // Hyphens are part of a name, as "ipv4-addr" needs them. An empty name is an error, so callers
  // can rely on at least one character.
  std::string identifier() {
    blanks();
    const std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-' ||
                                s_[pos_] == '_')) {
      ++pos_;
    }
    if (pos_ == start) fail("no name");
    return s_.substr(start, pos_ - start);
  }
  // A quoted string literal; only \' and \\ are escapes.
  std::string string_literal() {
    // The text is returned without its quotes and escapes, so 'it\'s' yields it's and later length
    // checks count real characters.
    if (!take("'")) fail("no string literal");
    std::string v;
    while (pos_ < s_.size() && s_[pos_] != '\'') {
      if (s_[pos_] == '\\') {
        // The length is tested before the next character is read, so a backslash at the very end
        // is reported as a bad escape.
        if (pos_ + 1 >= s_.size() || (s_[pos_ + 1] != '\'' && s_[pos_ + 1] != '\\')) fail("a bad escape");
        ++pos_;
      }
      v += s_[pos_++];
    }
    if (pos_ >= s_.size()) fail("an unclosed string");
    ++pos_;
    return v;
  }
  // Reads a type, a path, an optional NOT, an operator and a quoted value. file:hashes.'SHA-256' =
  // '...' gives the type "file" and the path "hashes", "SHA-256".
  void comparison() {
    static const std::set<std::string> observables = {
        "artifact", "autonomous-system", "directory", "domain-name", "email-addr", "email-message", "file",
        "ipv4-addr", "ipv6-addr", "mac-addr", "mutex", "network-traffic", "process", "software", "url",
        "user-account", "windows-registry-key", "x509-certificate"};
    static const std::map<std::string, std::size_t> digests = {{"MD5", 32}, {"SHA-1", 40}, {"SHA-256", 64},
                                                               {"SHA-512", 128}, {"SHA3-256", 64}};
    const std::string type = identifier();
    if (!observables.count(type) && type.rfind("x-", 0) != 0) fail("no cyber-observable type: " + type);
    if (!take(":")) fail("no object path");
    std::vector<std::string> path = {identifier()};
    while (take(".")) {
      // Blanks are skipped first so that the peek at the next character decides correctly between
      // a quoted and a bare path part.
      blanks();
      path.push_back(pos_ < s_.size() && s_[pos_] == '\'' ? string_literal() : identifier());
    }
    keyword("NOT");
    // Two-character operators come before their one-character beginnings. With "<" tried first,
    // "<=" would leave a stray "=" in front of the value.
    static const char* const ops[] = {"!=", "<=", ">=", "=", "<", ">"};
    bool op = false;
    // Once one operator has matched, || keeps take() from running again, so a second operator is
    // not swallowed.
    for (const char* o : ops) op = op || take(o);
    if (!op && !keyword("LIKE") && !keyword("MATCHES")) fail("no comparison operator");
    blanks();
    if (pos_ >= s_.size() || s_[pos_] != '\'') {
      // Numbers and booleans are literals too; this program writes none.
      fail("no string literal");
    }
    const std::string value = string_literal();
    // Only a path of exactly hashes and an algorithm is checked: the value of a SHA-256 must have
    // 64 hex digits, in either case.
    if (path.size() == 2 && path[0] == "hashes" && type == "file") {
      const auto d = digests.find(path[1]);
      if (d == digests.end()) fail("an unknown hash algorithm " + path[1]);
      const bool hex = std::all_of(value.begin(), value.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
      if (value.size() != d->second || !hex) fail(path[1] + " is no " + std::to_string(d->second) + "-digit hex value");
    }
  }

  // A reference, not a copy: the text must outlive the parser, as the parameter of
  // stix_pattern_problem does.
  const std::string& s_;
  std::size_t pos_ = 0;
};

inline std::string stix_pattern_problem(const std::string& pattern) { return StixPattern(pattern).problem(); }

inline std::vector<std::string> check_stix_bundle(const nlohmann::json& b) {
  std::vector<std::string> problems;
  auto need = [&](bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  };
  check_no_null_or_empty(b, "", problems);
  need(b.is_object(), "bundle is no object");
  // A value that is no object ends the check here, because value() throws on anything else.
  if (!b.is_object()) return problems;
  need(b.value("type", "") == "bundle", "bundle type");
  need(is_stix_id(b.value("id", nlohmann::json()), "bundle"), "bundle id");
  for (auto it = b.begin(); it != b.end(); ++it) {
    need(it.key() == "type" || it.key() == "id" || it.key() == "objects", "bundle member " + it.key());
  }
  // A bundle without objects is no problem in itself; the checks below are just left out.
  if (!b.contains("objects")) return problems;
  need(b["objects"].is_array(), "objects is no list");
  static const std::regex custom_name("[a-z0-9_]{3,250}");
  static const std::set<std::string> known = {
      "type", "spec_version", "id", "created", "modified", "created_by_ref", "revoked", "labels",
      "confidence", "lang", "external_references", "object_marking_refs", "granular_markings",
      "extensions", "name", "description", "indicator_types", "pattern", "pattern_type",
      "pattern_version", "valid_from", "valid_until", "kill_chain_phases"};
  for (const auto& o : b["objects"]) {
    // The "?" only labels messages for an object without an id; the id itself is tested separately
    // below.
    const std::string id = o.value("id", "?");
    need(o.value("type", "") == "indicator", id + ": type");
    need(o.value("spec_version", "") == "2.1", id + ": spec_version");
    need(is_stix_id(o.value("id", nlohmann::json()), "indicator"), id + ": id form");
    for (const char* t : {"created", "modified", "valid_from"}) {
      need(is_stix_timestamp(o.value(t, nlohmann::json())), id + ": " + t);
    }
    // Comparing the strings gives the order in time, because valid timestamps have the same width
    // and run from year to millisecond.
    need(o.value("modified", "") >= o.value("created", ""), id + ": modified before created");
    need(o.value("pattern_type", "") == "stix", id + ": pattern_type");
    const bool has_pattern = o.contains("pattern") && o["pattern"].is_string();
    need(has_pattern, id + ": no pattern");
    // A missing pattern has already been reported above, so the parser runs only on real text.
    if (has_pattern) {
      const std::string problem = stix_pattern_problem(o["pattern"].get<std::string>());
      need(problem.empty(), id + ": pattern " + o.value("pattern", "") + ": " + problem);
    }
    if (o.contains("confidence")) {
      // Confidence may be left out, but if present it must be a whole number from 0 to 100.
      need(o["confidence"].is_number_integer() && o["confidence"] >= 0 && o["confidence"] <= 100,
           id + ": confidence");
    }
    if (o.contains("labels")) {
      need(o["labels"].is_array(), id + ": labels");
      for (const auto& l : o["labels"]) need(l.is_string() && !l.get<std::string>().empty(), id + ": label");
    }
    for (auto it = o.begin(); it != o.end(); ++it) {
      // Any other property must have a custom name of 3 to 250 lower-case letters, digits or
      // underscores, so "x_score" passes and "x-score" is reported.
      need(known.count(it.key()) || std::regex_match(it.key(), custom_name), id + ": property " + it.key());
    }
  }
  return problems;
}

}  // namespace velka::test
