// Snort and Suricata signatures in prose: a header line ("alert tcp ... (")
// and the lines after it up to the one that closes its option list. Both
// dialects share this shape and are stored alike as "snort".
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "shared/core/text.h"
#include "velka-ti/rules/rule_scan.h"

namespace velka::rules::detail {

namespace {

constexpr std::size_t npos = std::string_view::npos;

const Regex& header() {
  static const Regex re(
      R"(^\s*(?:alert|drop|reject|pass|log|sdrop)\s+)"
      R"((?:tcp|udp|icmp|ip|http|tls|dns|ftp|smtp|ssh|dcerpc|modbus|enip|sip|dhcp|imap|pop3)\s+.+\()",
      Regex::kCaseless);
  return re;
}

const Regex& msg_option() {
  static const Regex re(R"re((?is)\bmsg\s*:\s*"([^"]+)")re");
  return re;
}

const Regex& sid_option() {
  static const Regex re(R"((?i)\bsid\s*:\s*(\d+)\s*;)");
  return re;
}

bool is_header(std::string_view line) {
  return line.find('(') != npos && header().match_at(line, 0, true).has_value();
}

bool has_option_sign(std::string_view line) {
  return line.find(';') != npos || text::icontains_ascii(line, "msg:") ||
         text::icontains_ascii(line, "sid:") ||
         text::icontains_ascii(line, "content:");
}

std::string snort_name(std::string_view rule) {
  if (auto m = msg_option().find(rule)) {
    const std::string_view msg = text::trim(m->str(1));
    if (!msg.empty()) return std::string(msg);
  }
  if (auto m = sid_option().find(rule)) return "sid:" + std::string(m->str(1));
  return "snort_rule";
}

// Where a rule that starts at each header line closes. Gathering from a
// header line adds 1 per "(" and takes 1 per ")" (those before the line's
// first "(" do not count) and stops at the end of the first line where the
// depth is back to 0 or below. With P[k] the running "(" minus ")" count
// over lines 0..k, that is the first k >= i with P[k] <= P[i-1] - r, r being
// the ")" before the first "(" of line i. Walking the lines once from the
// end and keeping the lines whose P is below every P between them and the
// current line answers each header by a binary search, instead of gathering
// to the end of the text again for every header that never closes.
struct Closing {
  std::vector<std::int64_t> depth_after;  // P[k]
  std::vector<std::size_t> close;         // per line: closing line of a rule starting there, or npos
};

Closing find_closings(const std::vector<std::string_view>& lines, const std::vector<bool>& headers) {
  const std::size_t n = lines.size();
  Closing c{std::vector<std::int64_t>(n), std::vector<std::size_t>(n, npos)};
  std::vector<std::int64_t> early_close(n, 0);  // r per header line
  std::int64_t depth = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string_view line = lines[k];
    const std::int64_t opens = std::count(line.begin(), line.end(), '(');
    const std::int64_t closes = std::count(line.begin(), line.end(), ')');
    depth += opens - closes;
    c.depth_after[k] = depth;
    if (headers[k]) {
      const std::string_view before = line.substr(0, line.find('('));
      early_close[k] = std::count(before.begin(), before.end(), ')');
    }
  }
  // Invariant: minima.back() is line k, and each entry before it is the next
  // line further on whose P is below every P from k up to it; so P rises
  // strictly from front to back. The line where a rule from k closes, when
  // there is one, is always among them.
  std::vector<std::size_t> minima;
  for (std::size_t k = n; k-- > 0;) {
    while (!minima.empty() && c.depth_after[minima.back()] >= c.depth_after[k]) minima.pop_back();
    minima.push_back(k);
    if (!headers[k]) continue;
    const std::int64_t limit = (k == 0 ? 0 : c.depth_after[k - 1]) - early_close[k];
    // Entries with P <= limit form a prefix of `minima`; the nearest line is its last.
    auto it = std::partition_point(minima.begin(), minima.end(),
                                   [&](std::size_t line) { return c.depth_after[line] <= limit; });
    if (it != minima.begin()) c.close[k] = *(it - 1);
  }
  return c;
}

// The next line at or after each line that holds ";", "msg:", "sid:" or
// "content:" (npos when none), so that a candidate is tested without
// reading its lines again.
std::vector<std::size_t> next_option_sign(const std::vector<std::string_view>& lines) {
  std::vector<std::size_t> next(lines.size() + 1, npos);
  for (std::size_t k = lines.size(); k-- > 0;) next[k] = has_option_sign(lines[k]) ? k : next[k + 1];
  return next;
}

}  // namespace

std::vector<FoundRule> snort_rules(const std::vector<std::string_view>& lines) {
  const std::size_t n = lines.size();
  std::vector<bool> headers(n);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) any |= (headers[k] = is_header(lines[k]));
  if (!any) return {};

  const Closing closing = find_closings(lines, headers);
  const std::vector<std::size_t> option_sign = next_option_sign(lines);
  std::vector<FoundRule> rules;
  std::unordered_set<std::string> taken;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t k = headers[i] ? closing.close[i] : npos;
    // Accepted: "(" and ")" counts equal over the gathered lines, and an
    // option sign among them. Otherwise the next line is examined afresh.
    if (k == npos || closing.depth_after[k] != (i == 0 ? 0 : closing.depth_after[i - 1]) ||
        option_sign[i] > k) {
      ++i;
      continue;
    }
    std::string buffer;
    for (std::size_t j = i; j <= k; ++j) {
      if (j > i) buffer.push_back('\n');
      buffer.append(lines[j]);
    }
    std::string rule = normalize_newlines(text::trim(buffer));
    if (taken.insert(rule).second) {
      std::string name = snort_name(rule);
      rules.push_back({"snort", std::move(name), std::move(rule)});
    }
    i = k + 1;
  }
  return rules;
}

}  // namespace velka::rules::detail
