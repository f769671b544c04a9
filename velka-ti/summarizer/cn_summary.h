#pragma once
// Summaries of a Chinese-language security news portal: the page clean-up
// that finds where the article body starts and drops the portal's widgets
// and footer, and a summary that also ends sentences at the full-width
// marks and joins them without separator. Lengths stated in characters are
// counted in characters; the byte cap never splits a character.
//
// Pure, never fail, thread-safe; plain substring tests, no patterns.
#include <string>
#include <string_view>
#include <vector>

#include "velka-ti/summarizer/summary.h"

namespace velka::summarizer {

std::string clean_cn_portal_page(std::string_view text, std::string_view title);
std::string summarize_cn_text(std::string_view title, std::string_view text, const SummaryOptions& options);
// Sentences ending after "!", ".", "?", "。", "！" or "？"; trimmed, never empty.
std::vector<std::string> split_cn_sentences(std::string_view text);

bool is_cn_portal_nav_line(std::string_view line);
bool is_cn_portal_chrome_line(std::string_view line);
bool is_cn_portal_junk_line(std::string_view line);
bool is_cn_boilerplate_line(std::string_view line);

}  // namespace velka::summarizer
