#include "velka-ti/summarizer/main_text.h"


#include <cstddef>
#include <unordered_set>
#include <vector>

#include "shared/core/ioc_extract.h"
#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "shared/html/document.h"
#include "shared/html/selector.h"

namespace velka::summarizer {
namespace {

constexpr std::size_t kMinLineWords = 3;
constexpr std::size_t kMinLineBytes = 60;
constexpr std::size_t kMinBlockBytes = 40;
constexpr std::size_t kLeadWords = 7;
// Cells of a table row are joined with it: the indicator passes split on
// white space, and a tab adds no word to the counts the rules use.
constexpr char kCellSeparator = '\t';
// Nested blocks repeat their text in every enclosing block; real pages stay
// far below this many bytes of block text per byte of HTML, while a hostile
// page of nested divs would otherwise cost time and memory quadratic in its
// size.
constexpr std::size_t kBlockTextPerHtmlByte = 16;
constexpr std::size_t kBlockTextAllowance = std::size_t{1} << 20;

const html::Selector& container_selector(std::size_t i) {
  static const html::Selector selectors[] = {
      html::Selector("article"),
      html::Selector("main"),
      html::Selector("[role=main]"),
      html::Selector(
          ".post-content,.entry-content,.article-body,.story-body,.content,.post-body,#content"),
      html::Selector("body"),
  };
  return selectors[i];
}
constexpr std::size_t kContainerSelectors = 5;

// The three line patterns. Each is tried only when the line could match it
// at all, so ordinary prose lines rarely reach the regex engine.
bool is_noise_line(std::string_view line) {
  static const Regex tracker(
      R"((?xi) ^\s*(;?NREUM|window\.|dataLayer|gtag|Optanon|OneTrust|document\.|cookie)\b)");
  // [:alnum:] is meant as ASCII letters and digits; under Unicode classes
  // the POSIX class would take in every script, so the range is spelled out.
  static const Regex style_rule(R"((?i)^\s*[@.#]?[A-Za-z0-9_\-]+\s*\{[^}]*\}\s*$)");
  static const Regex brace_line(R"(^\s*[{};]+\s*$)");
  char first = line.front();
  std::string_view tracker_leads = ";NWDGOCnwdgoc";
  if (tracker_leads.find(first) != std::string_view::npos && tracker.search(line)) return true;
  if (line.find('{') != std::string_view::npos && line.find('}') != std::string_view::npos &&
      style_rule.search(line)) {
    return true;
  }
  return (first == '{' || first == '}' || first == ';') && brace_line.search(line);
}

// Calls fn for each line (carriage return before the line feed removed).
template <typename Fn>
void for_each_line(std::string_view s, Fn fn) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? s.size() : nl;
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// Short lines and blocks are menu items and captions, unless they hold an
// indicator: a list or table of indicators has one per item or cell.
bool too_short(std::string_view line) {
  return line.size() < kMinLineBytes && text::count_words(line) < kMinLineWords &&
         !ioc::holds_ioc(line);
}

// Prose: retained lines joined with one blank.
std::string prose_block(std::string_view text) {
  std::string block;
  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = text::trim(raw);
    if (line.empty()) return;
    if (too_short(line)) return;
    if (is_noise_line(line)) return;
    if (!block.empty()) block += ' ';
    block.append(line);
  });
  return block;
}

// A table row: its cells on one line, each cell's white space collapsed,
// cells separated by a tab (the collector puts one between cells).
std::string row_line(std::string_view text) {
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t tab = text.find(kCellSeparator, start);
    if (tab == std::string_view::npos) tab = text.size();
    std::string cell = text::collapse_white_space(text.substr(start, tab - start));
    if (!cell.empty()) {
      if (!line.empty()) line += kCellSeparator;
      line += cell;
    }
    start = tab + 1;
  }
  return line;
}

// Kinds of block: a div or a table row is left to the paragraphs, list
// items or headings inside it; pre and code keep their lines.
enum class Kind { kDiv, kRow, kWhole, kProse };

struct BlockElement {
  std::size_t text_begin = 0, text_end = 0;
  std::size_t nested_before = 0, nested_after = 0;
  Kind kind = Kind::kProse;
};

// One walk of the container gathers all of its text into one buffer and,
// for each block element, the range of that buffer its text covers and how
// many nested-block elements lie inside it, so no element is walked twice.
class BlockCollector : public html::TreeVisitor {
 public:
  explicit BlockCollector(html::Element container) : container_(container) {}

  void enter(html::Element e) override {
    static const html::Selector block("p, div, li, pre, code, tr");
    static const html::Selector nested("p, li, h1, h2, ul, ol, tr");
    static const html::Selector cell("td, th");
    if (cell.matches(e) && !rows_.empty()) {
      if (rows_.back()) all_text += kCellSeparator;
      rows_.back() = true;
    }
    const bool nests = nested.matches(e);
    std::size_t index = std::string_view::npos;
    if (!(e == container_) && block.matches(e)) {
      index = blocks.size();
      Kind kind = e.has_tag("div")                         ? Kind::kDiv
                  : e.has_tag("tr")                        ? Kind::kRow
                  : (e.has_tag("pre") || e.has_tag("code")) ? Kind::kWhole
                                                           : Kind::kProse;
      // A row counts for the blocks around it, not for itself.
      blocks.push_back({all_text.size(), 0, nested_seen_ + (nests ? 1 : 0), 0, kind});
    }
    if (e.has_tag("tr")) rows_.push_back(false);
    open_.push_back(index);
    if (nests) ++nested_seen_;
  }
  void leave(html::Element e) override {
    if (e.has_tag("tr")) rows_.pop_back();
    std::size_t index = open_.back();
    open_.pop_back();
    if (index == std::string_view::npos) return;
    blocks[index].text_end = all_text.size();
    blocks[index].nested_after = nested_seen_;
  }
  void text(std::string_view t) override { all_text.append(t); }

  std::string all_text;
  std::vector<BlockElement> blocks;

 private:
  html::Element container_;
  std::vector<std::size_t> open_;
  // For each open table row: whether a cell of it has begun.
  std::vector<bool> rows_;
  std::size_t nested_seen_ = 0;
};

std::string replace_no_break_spaces(std::string_view s) {
  std::string out(s);
  std::size_t at = 0;
  while ((at = out.find("\xC2\xA0", at)) != std::string::npos) out.replace(at, 2, " ");
  return out;
}

std::vector<std::string> accepted_blocks(const BlockCollector& c, std::size_t budget) {
  std::vector<std::string> out;
  std::unordered_set<std::string> keys;
  const BlockElement* previous = nullptr;
  std::size_t spent = 0;
  for (const BlockElement& b : c.blocks) {
    if ((b.kind == Kind::kDiv || b.kind == Kind::kRow) && b.nested_after > b.nested_before) continue;
    // A wrapper holding exactly the text of the block before gives the same
    // block again, which the key set would drop.
    if (previous && previous->text_begin == b.text_begin && previous->text_end == b.text_end &&
        (previous->kind == Kind::kWhole) == (b.kind == Kind::kWhole)) {
      continue;
    }
    previous = &b;
    std::string_view raw(c.all_text.data() + b.text_begin, b.text_end - b.text_begin);
    spent += raw.size();
    if (spent > budget) break;
    std::string own;
    if (raw.find("\xC2\xA0") != std::string_view::npos) {
      own = replace_no_break_spaces(raw);
      raw = own;
    }
    std::string_view trimmed = text::trim(raw);
    if (trimmed.empty()) continue;
    std::string block = b.kind == Kind::kWhole ? text::trim_line_ends(trimmed)
                        : b.kind == Kind::kRow ? prose_block(row_line(trimmed))
                                               : prose_block(trimmed);
    if (block.size() < kMinBlockBytes && !ioc::holds_ioc(block)) continue;
    if (!keys.insert(normalize_for_dedup(block)).second) continue;
    out.push_back(std::move(block));
  }
  return out;
}

std::string join_from_lead(const std::vector<std::string>& blocks) {
  std::size_t start = 0;
  while (start < blocks.size() && text::count_words(blocks[start]) < kLeadWords) ++start;
  if (start == blocks.size()) start = 0;
  std::string joined;
  for (std::size_t i = start; i < blocks.size(); ++i) {
    if (i > start) joined += "\n\n";
    joined += blocks[i];
  }
  return joined;
}

// A title repeated as the first sentence ("T. T. Body") is kept once.
std::string drop_repeated_lead(std::string joined) {
  std::size_t ends[2];
  int found = 0;
  for (std::size_t i = 0; i < joined.size() && found < 2; ++i) {
    char c = joined[i];
    if (c == '.' || c == '!' || c == '?') ends[found++] = i + 1;
  }
  if (found < 2) return joined;
  std::string_view all(joined);
  std::string_view first = text::trim(all.substr(0, ends[0]));
  std::string_view second = text::trim(all.substr(ends[0], ends[1] - ends[0]));
  if (normalize_for_dedup(first) != normalize_for_dedup(second)) return joined;
  std::string out(first);
  out.append(all.substr(ends[1]));
  return out;
}

}  // namespace

std::string normalize_for_dedup(std::string_view input) {
  std::string key;
  key.reserve(input.size());
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < input.size()) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c < 0x80) {
      ++i;
      if (text::is_ascii_space(static_cast<char>(c))) {
        pending_blank = !key.empty();
        continue;
      }
      if (pending_blank) key += ' ';
      pending_blank = false;
      key += text::ascii_lower(static_cast<char>(c));
      continue;
    }
    text::Decoded d = text::decode_next(input, i);
    i += d.size;
    if (d.valid && text::is_white_space(d.code_point)) {
      pending_blank = !key.empty();
      continue;
    }
    if (pending_blank) key += ' ';
    pending_blank = false;
    text::append_lower(key, d.code_point);
  }
  return key;
}

std::string extract_main_text(std::string_view html_text) {
  html::Document doc(html_text);
  std::optional<html::Element> container;
  for (std::size_t i = 0; i < kContainerSelectors && !container; ++i) {
    container = doc.select_first(container_selector(i));
  }
  if (!container) return {};
  BlockCollector collector(*container);
  html::walk(*container, collector);
  std::size_t budget = kBlockTextPerHtmlByte * html_text.size() + kBlockTextAllowance;
  std::vector<std::string> blocks = accepted_blocks(collector, budget);
  return drop_repeated_lead(join_from_lead(blocks));
}

}  // namespace velka::summarizer
