// libFuzzer target for the main-text extractor (HTML parsing, selectors,
// line rules) and the selector text of article pages.
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] main_text
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velka-ti/ingest/selector_text.h"
#include "velka-ti/summarizer/main_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  std::string text = velka::summarizer::extract_main_text(html);
  // The result is built from parser text, which is valid UTF-8.
  (void)velka::summarizer::normalize_for_dedup(text);
  (void)velka::ingest::extract_by_selectors(velka::ingest::kSiteHosts.theme_news_host, html);
  return 0;
}
