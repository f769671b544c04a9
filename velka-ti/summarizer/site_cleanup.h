#pragma once
// Publisher-specific clean-ups and summaries of stored article text. Each
// serves one publisher role of the site table (velka-ti/ingest/sites.h):
// it removes the navigation, by-lines, widgets, markup and script residue
// that the stored text of that publisher's pages still carries, and most
// reduce the text to the paragraphs that read like the article.
//
// All are pure, never fail and are thread-safe. Those that look for hosts
// or literals of the publisher take the site table; an empty entry there
// matches nothing.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velka-ti/summarizer/publisher_hosts.h"

namespace velka::summarizer {

// News site: drops everything from the first related-story marker on,
// menu lines, the by-line and its author, share buttons, short lines
// without capitals and repeated lines.
std::string clean_news_site_nav(std::string text);

// True when a summary is made of page-script residue (two or more script
// and style-sheet markers).
bool looks_like_script_junk(std::string_view text);

// Threat-research blog: the block after an "executive summary" or "the
// takeaway" heading, else the first blocks that read like prose; nothing
// when no block does. No byte limit.
std::optional<std::string> summarize_threat_research_page(std::string_view text);
bool is_research_summary_block(std::string_view block);
bool is_research_page_chrome_line(std::string_view line);

// First anti-virus research blog: the paragraph that opens with a
// month-name date, else the most alphabetic one, without a leading date.
std::string clean_av_research_blog(std::string_view text);

// Second anti-virus research blog: the most alphabetic paragraph of 20
// words or more free of tracker code.
std::string clean_tracker_boilerplate(std::string_view text, const PublisherHosts& sites);

// The paragraph with the most alphabetic characters among `start` and
// `rest` (on equal counts the later one).
std::pair<std::size_t, std::string> pick_most_alphabetic(std::vector<std::string> rest,
                                                         std::pair<std::size_t, std::string> start);

// Threat-report pages stored with markup: up to three body paragraphs
// from the first that reads like threat prose.
std::string clean_vendor_threat_report(std::string_view text, const PublisherHosts& sites);

// Government advisories: the first six sentences of the body after the
// release-date block, up to the first section or footer marker.
std::string summarize_government_advisory(std::string_view text);

// The trimmed paragraphs that are not empty, in order.
std::vector<std::string> keep_nonempty_trimmed(std::vector<std::string> paragraphs);

// Vendor research blog stored with markup: up to three paragraphs from
// the first vulnerability paragraph past the first 35 percent, else three
// from the middle.
std::string clean_vendor_research_advisory(std::string_view text);

// Detection-content vendor: the first prose paragraph, else the whole
// text, at most 2000 bytes.
std::string clean_detection_vendor_blog(std::string_view text, const PublisherHosts& sites);

// Engineering blog: the body after the title, date and author lines.
std::string clean_engineering_blog(std::string_view text, std::string_view title);

}  // namespace velka::summarizer
