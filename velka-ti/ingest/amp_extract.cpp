/*
 * Replaces an article's extracted text with a better reading when the link belongs to the vendor
 * research host. The verdict on the text already in hand picks the path: acceptable text gives way
 * only to a summary section, while bad text also gives way to cleaned article text. AMP candidates
 * are requested one at a time and a failed one leads to the next, so without an AMP body the page
 * or text passed in decides.
 */
#include "velka-ti/ingest/amp_extract.h"

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "velka-ti/ingest/article_clean.h"
#include "velka-ti/ingest/page_fetch.h"
#include "velka-ti/ingest/selector_text.h"
#include "velka-ti/summarizer/summary_section.h"

namespace velka::ingest {

namespace {

constexpr std::size_t kAmpMinBytes = 5000;

bool is_amp_page(std::string_view body) {
  // Length alone is enough: a body of 5001 bytes passes with neither marker, while one of exactly
  // 5000 needs a marker.
  return body.find("<html amp") != std::string_view::npos ||
         body.find("<amp-") != std::string_view::npos || body.size() > kAmpMinBytes;
}

// The summary section of `html`, else its cleaned article text; "" when
// both give nothing.
std::string summary_or_cleaned(std::string_view html) {
  if (auto summary = summarizer::extract_summary_section_html(html)) return *summary;
  return clean_article_html(html);
}

}  // namespace

std::optional<std::string> fetch_amp_variant(const http::Client& client, const Url& url) {
  static constexpr std::string_view kSuffixes[] = {"/amp/", "?amp", "?output=amp"};
  std::string_view base = url.href;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  for (std::string_view suffix : kSuffixes) {
    const std::string candidate = std::string(base) + std::string(suffix);
    try {
      http::Response r = client.get_capped(candidate, kMaxArticlePageBytes);
      if (!r.ok()) continue;
      std::string body = r.text();
      if (is_amp_page(body)) return body;
    } catch (const Error&) {
      // An unreachable candidate only rules out this variant.
    }
  }
  return std::nullopt;
}

std::string extract_page(std::string text, const http::Client& client, const Url& link,
                         std::string_view html, const SiteHosts& sites) {
  if (!is_vendor_research_host(link.host, sites)) return text;

  // The helper only judges the text and removes no lines, so `text` is still whole wherever it is
  // returned below.
  const bool good_text = !text::trim(text).empty() && !drop_script_noise_lines(text);
  if (good_text) {
    // Tried before the AMP page because a hit here saves up to three requests.
    if (auto summary = summarizer::extract_summary_section_html(html)) return *summary;
    std::optional<std::string> amp = fetch_amp_variant(client, link);
    if (!amp) return text;
    if (auto summary = summarizer::extract_summary_section_html(*amp)) return *summary;
    return text;
  }
  if (std::optional<std::string> amp = fetch_amp_variant(client, link)) {
    std::string r = summary_or_cleaned(*amp);
    if (!r.empty()) return r;
  }
  std::string r = summary_or_cleaned(html);
  if (!r.empty()) return r;
  return text;
}

}  // namespace velka::ingest
