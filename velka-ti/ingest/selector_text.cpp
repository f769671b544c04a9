#include "velka-ti/ingest/selector_text.h"

#include <vector>

#include "shared/core/text.h"
#include "shared/html/document.h"
#include "shared/html/selector.h"

namespace velka::ingest {
namespace {

constexpr std::size_t kMinWords = 60;
constexpr std::string_view kStopPrefix = "TAGS";
// Nested pieces repeat their text; this bounds the pieces collected from a
// hostile page of deeply nested list items (real pages stay far below it).
constexpr std::size_t kPieceTextPerHtmlByte = 16;
constexpr std::size_t kPieceTextAllowance = std::size_t{1} << 20;

const html::Selector& piece_selector() {
  static const html::Selector s("p, h2, h3, li, tr, pre, code");
  return s;
}

// Cells of a table row are joined with a tab: the indicator passes split on
// white space, and the row stays one line.
constexpr char kCellSeparator = '\t';

// A table row on one line: each cell's text (its own cells only, not those
// of a table nested in it) with its white space collapsed.
std::string row_text(html::Element row) {
  static const html::Selector cell("td, th");
  std::string out;
  for (html::Element c : html::select_all(row, cell)) {
    if (!(c.parent() == row)) continue;
    std::string text = text::collapse_white_space(html::text_content(c, " "));
    if (text.empty()) continue;
    if (!out.empty()) out += kCellSeparator;
    out += text;
  }
  return out;
}

// Code inside preformatted text is part of the pre piece.
bool inside_pre(html::Element e) {
  for (html::Element p = e.parent(); p; p = p.parent()) {
    if (p.has_tag("pre")) return true;
  }
  return false;
}

// The text a piece element gives: code and preformatted text whole, with
// their line breaks (rules printed in articles must survive), table rows on
// one line, the rest its text nodes joined with blanks. Empty for an
// element that yields no piece of its own.
std::string piece_text(html::Element e) {
  if (e.has_tag("pre") || e.has_tag("code")) {
    if (e.has_tag("code") && inside_pre(e)) return {};
    return text::trim_line_ends(text::trim(html::text_content(e)));
  }
  if (e.has_tag("tr")) return row_text(e);
  return std::string(text::trim(html::text_content(e, " ")));
}

struct Pieces {
  std::string text;  // pieces joined with "\n"
  std::size_t count = 0;
  std::size_t words = 0;
};

// The pieces below `container`; with `stop_at_tags`, collection ends at the
// first piece that starts with "TAGS".
Pieces collect_pieces(html::Element container, bool stop_at_tags, std::size_t budget) {
  Pieces out;
  std::size_t spent = 0;
  for (html::Element e : html::select_all(container, piece_selector())) {
    const std::string piece = piece_text(e);
    if (piece.empty()) continue;
    if (stop_at_tags && piece.substr(0, kStopPrefix.size()) == kStopPrefix) break;
    spent += piece.size();
    if (spent > budget) break;
    if (out.count > 0) out.text += '\n';
    out.text.append(piece);
    out.words += text::count_words(piece);
    ++out.count;
  }
  return out;
}

}  // namespace

std::string extract_by_selectors(std::optional<std::string_view> domain_host,
                                 std::string_view html_text, const SiteHosts& sites) {
  static const html::Selector site_container("div.td-post-content, article .td-post-content");
  static const html::Selector generic[] = {
      html::Selector("article"),         html::Selector(".entry-content"),
      html::Selector(".post-content"),   html::Selector(".single-content"),
      html::Selector(".td-post-content"), html::Selector(".article-content"),
      html::Selector("#content"),
  };
  // Both rules read the same parse: parsing is deterministic, so parsing
  // again for the generic rule could not change its outcome.
  html::Document doc(html_text);
  const std::size_t budget = kPieceTextPerHtmlByte * html_text.size() + kPieceTextAllowance;

  if (domain_host && !sites.theme_news_host.empty() && *domain_host == sites.theme_news_host) {
    if (auto container = doc.select_first(site_container)) {
      Pieces p = collect_pieces(*container, true, budget);
      if (p.words >= kMinWords) return std::move(p.text);
    }
  }
  for (const html::Selector& selector : generic) {
    auto container = doc.select_first(selector);
    if (!container) continue;
    Pieces p = collect_pieces(*container, false, budget);
    if (p.count > 0 && p.words >= kMinWords) return std::move(p.text);
  }
  return html::text_content(doc.root(), " ");
}

bool is_vendor_blog_host(std::optional<std::string_view> domain_host, const SiteHosts& sites) {
  if (!domain_host || sites.vendor_blog_domain.empty()) return false;
  return domain_host->ends_with(sites.vendor_blog_domain);
}

bool is_vendor_research_host(std::optional<std::string_view> host, const SiteHosts& sites) {
  std::string_view research = sites.vendor_research_host;
  if (!host || research.empty()) return false;
  if (*host == research) return true;
  return host->size() > research.size() && host->ends_with(research) &&
         (*host)[host->size() - research.size() - 1] == '.';
}

}  // namespace velka::ingest
