#include "velka-ti/rules/rule_scan.h"

#include <algorithm>
#include <cstring>

#include "shared/core/text.h"

namespace velka::rules::detail {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The first line start ("^" in multi-line mode, newline LF) at or after `pos`.
std::size_t next_line_start(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  if (pos > text.size()) return npos;
  if (text[pos - 1] == '\n') return pos;
  std::size_t lf = text.find('\n', pos);
  return lf == npos ? npos : lf + 1;
}

}  // namespace

std::string unify_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
    } else {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (!text::is_ascii_space(c)) break;
      ++pos;
      continue;
    }
    const text::Decoded d = text::decode_next(text, pos);
    // The pattern engine's "\s" still counts U+180E, which later Unicode
    // versions took out of White_Space; the scanners must agree with it.
    if (!d.valid || !(text::is_white_space(d.code_point) || d.code_point == 0x180E)) break;
    pos += d.size;
  }
  return pos;
}

LineStartPattern::LineStartPattern(std::string_view tail, std::string_view first_bytes, unsigned flags)
    : tail_(tail, flags), first_bytes_(first_bytes) {}

void LineStartPattern::scan(
    std::string_view text,
    const std::function<bool(std::size_t, std::size_t, std::size_t)>& fn) const {
  std::size_t pos = 0;
  // The white-space run last measured: every line start inside it shares
  // its end as the place where the tail must begin.
  std::size_t run_start = npos, run_end = npos;
  while (true) {
    const std::size_t p = next_line_start(text, pos);
    if (p == npos || p >= text.size()) return;
    if (run_start == npos || p < run_start || p > run_end) {
      run_start = p;
      run_end = skip_space(text, p);
    }
    const std::size_t q = run_end;
    if (q < text.size() && first_bytes_.find(text[q]) != std::string::npos) {
      if (auto m = tail_.match_at(text, q, true)) {
        if (!fn(p, q, m->end)) return;
        pos = m->end;
        continue;
      }
    }
    // Every other line start up to q fails the same way.
    pos = q + 1;
  }
}

std::optional<RegexMatch> LineStartPattern::first(std::string_view text) const {
  std::optional<std::size_t> at;
  scan(text, [&](std::size_t, std::size_t q, std::size_t) {
    at = q;
    return false;
  });
  if (!at) return std::nullopt;
  // The tail matches at *at and nowhere before it from there, so the
  // leftmost match from *at is that one, now with its groups.
  return tail_.find(text, *at);
}

std::vector<FoundRule> distinct_rules(std::string_view kind, std::vector<std::string> texts,
                                      std::string (*name_of)(std::string_view)) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::vector<FoundRule> rules;
  rules.reserve(texts.size());
  for (std::string& t : texts) {
    std::string name = name_of(t);
    rules.push_back({std::string(kind), std::move(name), std::move(t)});
  }
  return rules;
}

}  // namespace velka::rules::detail
