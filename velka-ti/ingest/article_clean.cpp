/*
 * Turns raw article HTML into plain text with regular expressions, and judges whether a text is
 * prose or script noise. Script-like blocks are removed first, since the later searches run on
 * that cleaned string. An executive summary heading then sends the rest of the page through
 * paragraph filtering and a prose test; otherwise headings and paragraphs are gathered with their
 * offsets and joined. Many searches stop at the last closing tag a match could end with, which
 * limits the scanning of unclosed tags. Nothing is kept between calls apart from the compiled
 * patterns.
 */
#include "velka-ti/ingest/article_clean.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "velka-ti/summarizer/bounded_match.h"
#include "velka-ti/summarizer/line_filters.h"
#include "velka-ti/summarizer/site_text.h"

namespace velka::ingest {

namespace {

constexpr std::size_t kShortSummaryBytes = 240;
constexpr std::size_t kMinLetters = 120;
constexpr std::size_t kMaxSummaryBytes = 1500;
constexpr std::size_t kMinParagraphBytes = 10;
constexpr std::size_t kNoiseHeadChars = 800;
constexpr float kNoiseLetterShare = 0.45f;
constexpr std::size_t kProseWords = 12;
constexpr float kProseLowerShare = 0.25f;

const Regex& paragraph_pattern() {
  static const Regex re("(?is)<p[^>]*>(.*?)</p>");
  return re;
}
const Regex& chrome_pattern() {
  static const Regex re(
      "(?i)\\b(video|seekbar|volume|read the article|subscribe|captcha|your email)\\b");
  return re;
}
const Regex& promotion_pattern() {
  static const Regex re(
      "(?i)\\b(related\\s+products|code\\s+to\\s+cloud\\s+platform|cortex|cortex\\s+cloud|prisma|"
      "unit\\s+42\\s+incident\\s+response|unit\\s+42\\s+ai\\s+security\\s+assessment)\\b");
  return re;
}

std::size_t letters(std::string_view s) { return text::count_letters(s).alphabetic; }

// Tags to blanks, blank runs to one blank, trimmed.
std::string clean_fragment(std::string_view fragment) {
  // A tag becomes a blank rather than nothing, so that words separated only by a tag do not run
  // together.
  std::string s = summarizer::markup_tag_pattern().replace_all(fragment, " ");
  s = summarizer::wide_blank_pattern().replace_all(s, " ");
  return std::string(text::trim(s));
}

std::string strip_removed_blocks(std::string_view html) {
  static const Regex link("(?is)<link[^>]*>");
  // Each tail must be the ending of whatever its pattern can match; keep the two in step when
  // adding a block.
  static const struct {
    Regex re;
    std::string_view tail;  // how every match ends
  } blocks[] = {
      {Regex("(?is)<script.*?>.*?</script>"), "cript>"},
      {Regex("(?is)<style.*?>.*?</style>"), "tyle>"},
      {Regex("(?is)<noscript.*?>.*?</noscript>"), "cript>"},
      {Regex("(?is)<!--.*?-->"), "-->"},
  };
  // The regex engine refuses ill-formed UTF-8; repair it first so that a
  // stray byte cannot keep the scripts in.
  std::string s = link.replace_all(text::to_valid_utf8(html), "");
  for (const auto& block : blocks) s = summarizer::replace_all_ending_with(block.re, s, block.tail, "");
  return s;
}

// One whole word rejects the entire paragraph: "Video" does, "videos" does not, because the
// patterns end at word boundaries.
bool is_chrome_or_promotion(std::string_view p) {
  return chrome_pattern().search(p) || promotion_pattern().search(p);
}

// The section's paragraphs when it has no usable paragraph element: block
// tags become paragraph breaks, lines are rebuilt into paragraphs.
std::vector<std::string> fallback_paragraphs(std::string_view section) {
  const std::string breaks = summarizer::block_tags_to_breaks(section);
  const std::string s = summarizer::markup_tag_pattern().replace_all(breaks, " ");
  std::vector<std::string> kept;
  for (std::string& p :
       summarizer::join_paragraphs(summarizer::normalize_lines(s, summarizer::wide_blank_pattern()))) {
    std::string_view t = text::trim(p);
    if (!t.empty() && !is_chrome_or_promotion(t)) kept.emplace_back(t);
  }
  return kept;
}

std::string executive_summary(std::string_view rest) {
  static const Regex next_heading("(?is)<h2[^>]*>.*?</h2>|<h3[^>]*>.*?</h3>");
  std::string_view section = rest;
  std::string_view to_h2 = summarizer::up_to_last(rest, "</h2>");
  std::string_view to_h3 = summarizer::up_to_last(rest, "</h3>");
  // The longer prefix reaches the last closing tag of either heading level. Its offsets also hold
  // in `rest`: a heading found at 900 leaves bytes 0 to 899 as the section. Without a match the
  // section runs to the end of the page.
  if (auto m = next_heading.find(to_h2.size() > to_h3.size() ? to_h2 : to_h3)) {
    section = rest.substr(0, m->start());
  }

  std::vector<std::string> paragraphs;
  paragraph_pattern().for_each(summarizer::up_to_last(section, "</p>"), [&](const RegexMatch& m) {
    std::string p = clean_fragment(m.str(1));
    if (!p.empty() && !is_chrome_or_promotion(p)) paragraphs.push_back(std::move(p));
  });
  // Also reached when paragraph elements exist but each was empty or rejected.
  if (paragraphs.empty()) paragraphs = fallback_paragraphs(section);

  auto first = std::find_if(paragraphs.begin(), paragraphs.end(), is_prose_paragraph);
  if (first == paragraphs.end()) return {};
  std::string summary = *first;
  // A first paragraph of 200 bytes and a second of 300 give 501 with the joining blank; a first of
  // 240 or more stands alone. The search starts after `first`, so no paragraph is used twice.
  if (summary.size() < kShortSummaryBytes) {
    auto second = std::find_if(first + 1, paragraphs.end(), is_prose_paragraph);
    if (second != paragraphs.end()) summary += ' ' + *second;
  }
  // Letters are counted after the join, so a short first paragraph can still qualify through the
  // second.
  if (letters(summary) < kMinLetters) return {};
  summary = summarizer::wide_blank_pattern().replace_all(text::trim(summary), " ");
  return std::string(text::cut_at_byte_limit(summary, kMaxSummaryBytes));
}

std::string page_order_text(const std::string& cleaned) {
  static const Regex h2("(?is)<h2[^>]*>(.*?)</h2>");
  static const Regex h3("(?is)<h3[^>]*>(.*?)</h3>");
  static const Regex short_chrome(
      "(?i)\\b(video|seekbar|volume|read the article|subscribe|captcha)\\b");
  struct Item {
    std::size_t pos;
    std::string text;
  };
  std::vector<Item> items;
  const std::pair<const Regex*, std::string_view> headings[] = {{&h2, "</h2>"}, {&h3, "</h3>"}};
  // The heading passes and the paragraph pass below scan the same string from its beginning, so
  // their match offsets can be compared.
  for (const auto& [heading, tail] : headings) {
    heading->for_each(summarizer::up_to_last(cleaned, tail), [&](const RegexMatch& m) {
      std::string t = clean_fragment(m.str(1));
      if (!t.empty()) items.push_back({m.start(), std::move(t)});
    });
  }
  paragraph_pattern().for_each(summarizer::up_to_last(cleaned, "</p>"), [&](const RegexMatch& m) {
    std::string t = clean_fragment(m.str(1));
    // Only paragraphs face the length and chrome tests; a heading is kept whenever it has text.
    if (t.size() >= kMinParagraphBytes && !short_chrome.search(t)) {
      items.push_back({m.start(), std::move(t)});
    }
  });
  if (!items.empty()) {
    // Items arrive grouped by kind: an h2 at 300, an h3 at 100 and a paragraph at 200 are put back
    // in the order 100, 200, 300.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.pos < b.pos; });
    std::string joined;
    for (const Item& item : items) {
      if (!joined.empty()) joined += "\n\n";
      joined += item.text;
    }
    // With fewer than 120 letters the collected items are dropped, and the whole page stripped of
    // its tags gets the same test.
    if (letters(joined) >= kMinLetters) return joined;
  }
  std::string whole = clean_fragment(cleaned);
  return letters(whole) >= kMinLetters ? whole : std::string();
}

}  // namespace

std::string clean_article_html(std::string_view html) {
  static const Regex summary_heading(
      "(?is)<h[1-4][^>]*>\\s*(?:<[^>]+>)*\\s*Executive\\s+Summary\\s*(?:<[^>]+>)*\\s*</h[1-4]>");
  const std::string cleaned = strip_removed_blocks(html);
  // Without the word the heading cannot be there; skipping the search keeps
  // pages full of unclosed headings from costing quadratic time here.
  const bool may_have_heading = !summarizer::up_to_last(cleaned, "executive").empty();
  if (auto m = may_have_heading ? summary_heading.find(cleaned) : std::nullopt) {
    // An empty result here is final: page order is used only when no summary heading matches.
    return executive_summary(std::string_view(cleaned).substr(m->end()));
  }
  return page_order_text(cleaned);
}

bool drop_script_noise_lines(std::string_view text) {
  static constexpr std::string_view kMarkers[] = {
      "var ",      "function(",    "ajax_url",   "<script",  "clientlibs",
      "webData.", "globalConfig", "navigator.", "document.",
  };
  std::size_t chars = 0;
  std::size_t head_bytes = 0;
  for (auto c : text::CodePoints(text)) {
    // The limit counts code points but the cut needs bytes: 800 two-byte characters give a head of
    // 1600 bytes. Adding whole code points keeps the cut from splitting one.
    if (chars == kNoiseHeadChars) break;
    ++chars;
    head_bytes = c.offset + c.size;
  }
  const std::string_view head = text.substr(0, head_bytes);
  bool marked = false;
  for (std::string_view marker : kMarkers) {
    if (head.find(marker) != std::string_view::npos) marked = true;
  }
  if (!marked) return false;
  // A found marker means `head` is not empty, so the divisor is not zero. A count of 320 letters
  // in 800 bytes gives 0.40 and is noise; 400 gives 0.50 and is not.
  const float share = static_cast<float>(letters(head)) / static_cast<float>(head.size());
  return share < kNoiseLetterShare;
}

bool is_prose_paragraph(std::string_view p) {
  const text::LetterCounts n = text::count_letters(p);
  // Keeps the share below from dividing by zero, as for a paragraph of digits only.
  if (n.alphabetic == 0) return false;
  const bool sentence_like =
      text::count_words(p) >= kProseWords || p.find('.') != std::string_view::npos;
  // Of 40 letters, 10 in lower case give exactly 0.25 and pass, while 9 give 0.225 and fail, so
  // text mostly in capitals is not taken as prose.
  const float lower_share = static_cast<float>(n.lower) / static_cast<float>(n.alphabetic);
  return sentence_like && lower_share >= kProseLowerShare;
}

}  // namespace velka::ingest
