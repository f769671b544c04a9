// libFuzzer target for the summarizer: sentence splitting, the extractive
// summary, the Chinese-language summary and every publisher clean-up, on
// any text. The first line is the title, the rest the article.
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] summary
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/core/text.h"
#include "velka-ti/summarizer/cn_summary.h"
#include "velka-ti/summarizer/item_summary.h"
#include "velka-ti/summarizer/sentences.h"
#include "velka-ti/summarizer/site_cleanup.h"
#include "velka-ti/summarizer/summary.h"

namespace {

using namespace velka::summarizer;

// Hosts and literals for the clean-ups that look for them.
constexpr PublisherHosts kHosts{
    .tag_manager_host = "tags.example",
    .analytics_beacon_host = "beacon.example",
    .monitoring_beacon_host = "mon.example",
    .detection_theme_url = "https://vendor.example/theme",
    .json_ld_vocabulary = "https://schema.org",
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::string_view title = input.substr(0, eol);
  const std::string_view content = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);
  const bool valid = velka::text::is_valid_utf8(input);

  for (const std::string& s : split_sentences(content)) check(!s.empty());
  const std::string summary = summarize_text(title, content, kSummaryOptions);
  // The byte limit, or the announced-summary sentence (at most 1000 bytes).
  check(summary.size() <= kSummaryOptions.max_bytes);
  if (valid) check(velka::text::is_valid_utf8(summary));
  const std::string cn = summarize_cn_text(title, clean_cn_portal_page(content, title), kSummaryOptions);
  check(cn.size() <= kSummaryOptions.max_bytes);
  if (valid) check(velka::text::is_valid_utf8(cn));

  (void)clean_news_site_nav(std::string(content));
  (void)looks_like_script_junk(content);
  (void)summarize_threat_research_page(content);
  (void)clean_av_research_blog(content);
  (void)clean_tracker_boilerplate(content, kHosts);
  (void)clean_vendor_threat_report(content, kHosts);
  (void)summarize_government_advisory(content);
  (void)clean_vendor_research_advisory(content);
  check(clean_detection_vendor_blog(content, kHosts).size() <= 2000);
  (void)clean_engineering_blog(content, title);
  return 0;
}
