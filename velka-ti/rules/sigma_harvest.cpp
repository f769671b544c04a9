// Sigma rules in prose. Candidates come from fenced ```yaml blocks, from
// blocks that begin with a "title:" line, and from windows of lines around
// a "detection:" line; whatever passes is_sigma_rule is kept, once.
#include <algorithm>

#include "shared/core/text.h"
#include "velka-ti/rules/rule_scan.h"

namespace velka::rules::detail {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Each candidate goes straight to the Sigma test rather than into a list:
// the windows overlap, and holding them all at once would take up to 240
// copies of every line.
using Consider = std::function<void(std::string_view candidate)>;

// Bodies of "(?s)```(?:yaml|yml)\s*(.*?)\s*```", trimmed. Found by hand
// because the lazy body followed by "\s*" re-reads a long run of white space
// once per character of it.
void fenced_blocks(std::string_view text, const Consider& consider) {
  std::size_t pos = 0;
  std::size_t open;
  while ((open = text.find("```", pos)) != npos) {
    const std::string_view rest = text.substr(open + 3);
    std::size_t word = rest.starts_with("yaml") ? 4 : rest.starts_with("yml") ? 3 : 0;
    if (word == 0) {
      pos = open + 1;
      continue;
    }
    const std::size_t body = skip_space(text, open + 3 + word);
    const std::size_t close = text.find("```", body);
    // Without a closing fence no later opening can be closed either.
    if (close == npos) return;
    std::size_t body_end = body;  // the body stops before the white space ahead of the fence
    for (std::size_t at = body; at < close;) {
      const std::size_t after = skip_space(text, at);
      if (after > at) {
        at = after;
        continue;
      }
      at += text::decode_next(text, at).size;
      body_end = at;
    }
    consider(text::trim(text.substr(body, body_end - body)));
    pos = close + 3;
  }
}

// Blocks from each "title:" line to the next, cut before a fence, a "---"
// document marker or the start of a YARA or Snort rule.
void title_blocks(std::string_view input, const Consider& consider) {
  static const LineStartPattern title_start(R"((?mi)title\s*:\s*.+$)", "tT");
  const std::string text = unify_line_feeds(input);
  std::vector<std::size_t> starts;
  title_start.scan(text, [&](std::size_t start, std::size_t, std::size_t) {
    starts.push_back(start);
    return true;
  });
  static const char* const markers[] = {"\n```", "\n---", "\nrule ", "\nalert ", "\nprivate rule ",
                                        "\nglobal rule "};
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    std::string_view segment = std::string_view(text).substr(starts[i], end - starts[i]);
    for (std::size_t lf = segment.find('\n', 1); lf != npos; lf = segment.find('\n', lf + 1)) {
      const std::string_view at = segment.substr(lf);
      if (std::any_of(std::begin(markers), std::end(markers), [&](const char* m) { return at.starts_with(m); })) {
        segment = segment.substr(0, lf);
        break;
      }
    }
    consider(normalize_newlines(segment));
  }
}

// Up to 40 lines before each "detection:" line and up to 200 from it, ending
// at the second of two blank lines in a row; only a window with more than
// five colons is worth parsing.
void detection_windows(const std::vector<std::string_view>& lines, const Consider& consider) {
  constexpr std::size_t kBefore = 40, kFrom = 200, kMinColons = 6;
  const std::size_t n = lines.size();
  auto blank = [&](std::size_t k) { return text::trim(lines[k]).empty(); };
  for (std::size_t m = 0; m < n; ++m) {
    if (!text::trim_start(lines[m]).starts_with("detection:")) continue;
    const std::size_t first = m < kBefore ? 0 : m - kBefore;
    const std::size_t limit = std::min(m + kFrom, n);
    std::size_t end = limit;
    for (std::size_t k = m + 1; k < limit; ++k) {
      if (blank(k) && (k - 1 != m && blank(k - 1))) {
        end = k;
        break;
      }
    }
    std::string window;
    for (std::size_t k = first; k < end; ++k) {
      if (k > first) window.push_back('\n');
      window.append(lines[k]);
    }
    if (static_cast<std::size_t>(std::count(window.begin(), window.end(), ':')) >= kMinColons) {
      consider(window);
    }
  }
}

}  // namespace

std::vector<FoundRule> sigma_rules(std::string_view text, const std::vector<std::string_view>& lines) {
  std::vector<std::string> texts;
  const Consider consider = [&](std::string_view candidate) {
    if (is_sigma_rule(candidate)) texts.push_back(normalize_newlines(candidate));
  };
  fenced_blocks(text, consider);
  title_blocks(text, consider);
  detection_windows(lines, consider);
  return distinct_rules("sigma", std::move(texts), &sigma_rule_name);
}

}  // namespace velka::rules::detail
