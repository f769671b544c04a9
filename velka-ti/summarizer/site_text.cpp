#include "velka-ti/summarizer/site_text.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/summarizer/bounded_match.h"

namespace velka::summarizer {

const Regex& symbol_only_line() {
  static const Regex re(R"(^[\s\W_]{0,40}$)", Regex::kUnicodeClasses);
  return re;
}

std::vector<std::string_view> split_on(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (std::size_t at; (at = s.find(sep, pos)) != std::string_view::npos; pos = at + sep.size()) {
    out.push_back(s.substr(pos, at - pos));
  }
  out.push_back(s.substr(pos));
  return out;
}

const Regex& compiled_once(const std::string& pattern) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<Regex>, std::less<>> cache;
  std::lock_guard lock(mu);
  auto [it, inserted] = cache.try_emplace(pattern);
  if (inserted) it->second = std::make_unique<Regex>(pattern, Regex::kUnicodeClasses);
  return *it->second;
}

std::string_view without_top_level_domain(std::string_view host) {
  const std::size_t dot = host.rfind('.');
  return dot == std::string_view::npos ? host : host.substr(0, dot);
}

namespace {

// The text up to the end of its last closing tag "</s" + `rest` (`rest`
// lower case, without "s" or "k"). The "s" may be written in either case
// or as the long s, which caseless Unicode matching takes for an "s".
std::string_view up_to_last_s_close(std::string_view text, std::string_view rest) {
  for (std::string_view head = text;;) {
    head = up_to_last(head, rest);
    if (head.empty()) return head;
    const std::string_view before = head.substr(0, head.size() - rest.size());
    if (before.ends_with("</s") || before.ends_with("</S") || before.ends_with("</\xC5\xBF")) return head;
    head.remove_suffix(1);
  }
}

// Replaces every match of an element pattern ending with "</s" + `rest`.
// Matching only the text up to the last such closing tag gives the same
// matches, and every opening tag before it then finds its close: no attempt
// scans to the end of the page and fails (quadratic on unclosed elements).
std::string replace_elements(const Regex& re, std::string_view text, std::string_view rest) {
  std::string_view head = up_to_last_s_close(text, rest);
  std::string out = re.replace_all(head, " ");
  out.append(text.substr(head.size()));
  return out;
}

}  // namespace

const Regex& markup_tag_pattern() {
  static const Regex re(R"((?is)<[^>]+>)");
  return re;
}

std::string block_tags_to_breaks(std::string_view html) {
  static constexpr std::array<std::string_view, 14> kBlockTags = {
      "</p>", "</div>", "</li>", "</section>", "<br>", "<br/>", "<br />", "</h1>", "</h2>", "</h3>", "</h4>",
      "<p>", "<div>", "<section>"};
  std::string s(html);
  for (std::string_view t : kBlockTags) s = text::replace_all(s, t, "\n\n");
  return s;
}

std::string markup_to_text(std::string_view page) {
  static const Regex script(R"((?is)<script[^>]*>.*?</script>)");
  static const Regex style(R"((?is)<style[^>]*>.*?</style>)");
  static const Regex comment(R"((?is)<!--.*?-->)");
  std::string s = block_tags_to_breaks(text::replace_all(page, "\xC2\xA0", " "));
  s = replace_elements(script, s, "cript>");
  s = replace_elements(style, s, "tyle>");
  s = replace_all_ending_with(comment, s, "-->", " ");
  s = replace_all_ending_with(markup_tag_pattern(), s, ">", " ");
  return s;
}

std::string up_to_three_from(const std::vector<std::string>& paragraphs, std::size_t start) {
  std::string out(text::trim(paragraphs[start]));
  for (std::size_t i = start + 1; i < paragraphs.size() && i < start + 3 && out.size() <= 1799; ++i) {
    out += "\n\n";
    out += text::trim(paragraphs[i]);
  }
  return out;
}

}  // namespace velka::summarizer
