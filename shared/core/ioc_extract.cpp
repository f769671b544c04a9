#include "shared/core/ioc_extract.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "shared/core/url.h"

namespace velka::ioc {

namespace {

// The five patterns. Each pass hands its pattern only the positions where a
// match can start (found with memchr/memmem or a byte table) and lets PCRE2
// decide there with an anchored attempt, so the matches are exactly those of
// a left-to-right find-all while most of the text is skipped at memchr
// speed.
struct Patterns {
  Regex ip;
  Regex md5;
  Regex sha1;
  Regex sha256;
  Regex url;
};

const Patterns& patterns() {
  static const Patterns p{
      Regex(R"(\b(?:(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\.){3}(?:25[0-5]|2[0-4]\d|[01]?\d\d?)\b)"),
      Regex(R"(\b[a-fA-F0-9]{32}\b)"),
      Regex(R"(\b[a-fA-F0-9]{40}\b)"),
      Regex(R"(\b[a-fA-F0-9]{64}\b)"),
      Regex(R"(\bhttps?://[^\s"'<>]+)"),
  };
  return p;
}

const char* find_bytes(std::string_view hay, std::size_t from, std::string_view needle) {
  if (from >= hay.size()) return nullptr;
  return static_cast<const char*>(
      memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size()));
}

// Cheap presence tests of the refang steps: "hxxp" covers both scheme
// steps, and the bracket steps need a "[" or "(" (found with memchr).
bool has_defanged_scheme(std::string_view text) { return find_bytes(text, 0, "hxxp") != nullptr; }

bool has_defanged_dot(std::string_view text) {
  return text.find("[.]") != std::string_view::npos || text.find("(.)") != std::string_view::npos ||
         text.find("[dot]") != std::string_view::npos;
}

// The article refang: five literal, case-sensitive steps, each on the result
// of the one before (so "([.])" ends as "."). Fills `buf` and returns a view
// of it only when the text changes or needs UTF-8 repair; otherwise returns
// `text` itself, and most articles are never copied.
std::string_view refang_article_text(std::string_view text, std::string& buf) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSteps = {{
      {"hxxps://", "https://"},
      {"hxxp://", "http://"},
      {"[.]", "."},
      {"(.)", "."},
      {"[dot]", "."},
  }};
  const bool valid = Regex::is_valid_utf8(text);
  const bool has_scheme = has_defanged_scheme(text);
  const bool has_bracket = has_defanged_dot(text);
  if (valid && !has_scheme && !has_bracket) return text;
  buf = valid ? std::string(text) : text::to_valid_utf8(text);
  for (std::size_t i = has_scheme ? 0 : 2; i < kSteps.size(); ++i) {
    // Most steps find nothing: those leave the buffer without a copy.
    const auto& [from, to] = kSteps[i];
    if (buf.find(from) != std::string::npos) buf = text::replace_all(buf, from, to);
  }
  return buf;
}

bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

std::string_view span_text(std::string_view s, const RegexMatch::Span& m) {
  return s.substr(m.start, m.end - m.start);
}

// Pass 1. A match starts with a digit (\d is Unicode, so up to 4 bytes per
// digit) at most three characters before its first dot, and that dot has a
// digit on each side. So only dots with digit-like neighbours are looked
// at, and each start position in the 12 bytes before one is tried once, in
// increasing order: the first success is the leftmost match.
void scan_ipv4(std::string_view s, const IocSink& sink) {
  const Regex& re = patterns().ip;
  std::size_t cursor = 0;  // lowest position not yet tried
  std::size_t pos = 0;     // where to look for the next dot
  while (const char* hit = pos < s.size() ? static_cast<const char*>(
                                                std::memchr(s.data() + pos, '.', s.size() - pos))
                                          : nullptr) {
    std::size_t dot = static_cast<std::size_t>(hit - s.data());
    pos = dot + 1;
    if (dot == 0 || dot + 1 >= s.size()) continue;
    auto before = static_cast<unsigned char>(s[dot - 1]);
    auto after = static_cast<unsigned char>(s[dot + 1]);
    if ((!is_ascii_digit(before) && before < 0x80) || (!is_ascii_digit(after) && after < 0x80)) {
      continue;
    }
    std::size_t from = std::max(cursor, dot >= 12 ? dot - 12 : std::size_t{0});
    cursor = dot + 1;
    for (std::size_t p = from; p < dot; ++p) {
      auto c = static_cast<unsigned char>(s[p]);
      if (!is_ascii_digit(c) && c < 0xC0) continue;  // neither a digit nor a character start
      if (auto m = re.match_at(s, p, true)) {
        if (is_public_ipv4(span_text(s, *m))) sink(kTypeIp, span_text(s, *m));
        cursor = pos = m->end;
        break;
      }
    }
  }
}

// Passes 2-4. Hex digits are word characters, so a match of
// \b[hex]{N}\b is always a whole run of exactly N ASCII hex digits; the
// anchored attempt then checks the Unicode word boundaries around it.
void scan_digests(std::string_view s, const IocSink& sink) {
  static const auto kHex = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("0123456789abcdefABCDEF")) t[c] = true;
    return t;
  }();
  std::vector<std::size_t> runs[3];  // starts of runs of 32, 40 and 64 digits
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // Only runs of 32 or more digits matter, and such a run starting at or
  // after i covers byte i+31: when that byte is no hex digit, skip 32 bytes.
  // Invariant: i == 0 or b[i-1] is no hex digit, so no run crosses i.
  std::size_t i = 0;
  while (i + 32 <= n) {
    std::size_t k = i + 31;
    if (!kHex[b[k]]) {
      i = k + 1;
      continue;
    }
    std::size_t start = k;
    while (start > i && kHex[b[start - 1]]) --start;
    std::size_t end = k + 1;
    while (end < n && kHex[b[end]]) ++end;
    std::size_t len = end - start;
    if (len == 32) runs[0].push_back(start);
    if (len == 40) runs[1].push_back(start);
    if (len == 64) runs[2].push_back(start);
    i = end + 1;
  }
  const Regex* res[3] = {&patterns().md5, &patterns().sha1, &patterns().sha256};
  const std::string_view types[3] = {kTypeMd5, kTypeSha1, kTypeSha256};
  for (int k = 0; k < 3; ++k) {
    for (std::size_t start : runs[k]) {
      if (auto m = res[k]->match_at(s, start, true)) sink(types[k], span_text(s, *m));
    }
  }
}

bool is_url_strip_char(char c) {
  return c == '"' || c == '\'' || c == ')' || c == ']' || c == ',' || c == '.' || c == '>';
}

bool starts_with_scheme(std::string_view s) {
  return text::istarts_with_ascii(s, "http://") || text::istarts_with_ascii(s, "https://");
}

// Pass 5 filter: the cleaned value to store, or nothing to drop the match.
std::optional<std::string_view> keep_url(std::string_view match, const NoiseHosts& noise) {
  // A match holds no white space (the pattern excludes \s, which covers
  // every White_Space character), so trimming it is stripping the
  // punctuation that prose puts around links.
  while (!match.empty() && is_url_strip_char(match.front())) match.remove_prefix(1);
  while (!match.empty() && is_url_strip_char(match.back())) match.remove_suffix(1);
  if (match.empty() || !starts_with_scheme(match)) return std::nullopt;
  // A URL the parser rejects cannot be checked, and is kept as written.
  auto parts = Url::try_parse(match);
  if (parts && is_noise_url(parts->host, parts->path, noise)) return std::nullopt;
  return match;
}

void scan_urls(std::string_view s, const IocSink& sink, const NoiseHosts& noise) {
  const Regex& re = patterns().url;
  std::size_t pos = 0;
  while (const char* hit = find_bytes(s, pos, "http")) {
    std::size_t at = static_cast<std::size_t>(hit - s.data());
    pos = at + 1;
    std::string_view rest = s.substr(at + 4);
    if (rest.substr(0, 3) != "://" && rest.substr(0, 4) != "s://") continue;
    if (auto m = re.match_at(s, at, true)) {
      if (auto kept = keep_url(span_text(s, *m), noise)) sink(kTypeUrl, *kept);
      pos = m->end;
    }
  }
}

}  // namespace

void for_each_ioc(std::string_view text, const IocSink& sink, const NoiseHosts& noise) {
  std::string buf;
  std::string_view s = refang_article_text(text, buf);
  scan_ipv4(s, sink);
  scan_digests(s, sink);
  scan_urls(s, sink, noise);
}

bool holds_ioc(std::string_view text, const NoiseHosts& noise) {
  if (has_defanged_scheme(text) || has_defanged_dot(text)) return true;
  std::string buf;
  std::string_view s = text;
  if (!Regex::is_valid_utf8(text)) s = buf = text::to_valid_utf8(text);
  bool found = false;
  const IocSink sink = [&](std::string_view, std::string_view) { found = true; };
  scan_ipv4(s, sink);
  if (!found) scan_digests(s, sink);
  if (!found) scan_urls(s, sink, noise);
  return found;
}

std::vector<IocCandidate> extract_iocs(std::string_view text, const NoiseHosts& noise) {
  std::vector<IocCandidate> out;
  for_each_ioc(
      text,
      [&](std::string_view type, std::string_view value) {
        out.push_back({std::string(value), std::string(type)});
      },
      noise);
  return out;
}

}  // namespace velka::ioc
