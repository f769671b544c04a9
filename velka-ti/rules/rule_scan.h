#pragma once
// Insides of the rule harvester (rule_harvest.h): the three passes and the
// scanning helpers they share. Every function here expects text that
// Regex::is_valid_utf8 accepts; rule_harvest.cpp sees to that.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/regex.h"
#include "velka-ti/rules/rule_harvest.h"

namespace velka::rules::detail {

// CR LF and then every remaining lone CR replaced by LF.
std::string unify_line_feeds(std::string_view text);

// The end of the run of white space (what "\s" matches) that starts at `pos`.
std::size_t skip_space(std::string_view text, std::size_t pos);

// The matches of "(?m)^\s*" followed by `tail`, left to right and
// non-overlapping, found in linear time. A plain search for such a pattern
// re-reads a long run of blank lines once for every line start inside it;
// here each run is read once, since every line start inside one run leads
// to the same first non-space character. `tail` must begin with something
// that white space cannot match; `first_bytes` lists the bytes a match of
// `tail` can begin with (a cheap filter before the regex runs).
class LineStartPattern {
 public:
  LineStartPattern(std::string_view tail, std::string_view first_bytes, unsigned flags = Regex::kNone);

  // Calls `fn(start, tail_start, end)` for every match: `start` is the line
  // start where "^" matched, `tail_start` where `tail` begins. Stops when
  // `fn` returns false.
  void scan(std::string_view text,
            const std::function<bool(std::size_t start, std::size_t tail_start, std::size_t end)>& fn) const;

  // The capture groups of the first match (offsets into `text`, group 0 from
  // where `tail` begins), or no match.
  std::optional<RegexMatch> first(std::string_view text) const;

 private:
  Regex tail_;
  std::string first_bytes_;
};

// The YARA and Sigma passes' result: the distinct `texts` in byte order,
// each named by `name_of`, as rules of `kind`.
std::vector<FoundRule> distinct_rules(std::string_view kind, std::vector<std::string> texts,
                                      std::string (*name_of)(std::string_view));

// The passes. Each returns its rules, cleaned and named, in writing order.
std::vector<FoundRule> yara_rules(std::string_view text);
std::vector<FoundRule> sigma_rules(std::string_view text, const std::vector<std::string_view>& lines);
std::vector<FoundRule> snort_rules(const std::vector<std::string_view>& lines);

// The display name of a cleaned Sigma rule: its YAML title, else the title
// line's text, else "sigma_rule".
std::string sigma_rule_name(std::string_view rule);

}  // namespace velka::rules::detail
