#pragma once
// The first text extractor applied to a fetched article page: where common
// blog and news themes put the article body, found by CSS selectors.
//
// Order: on the theme news host, the pieces of its post container up to a
// piece starting "TAGS"; then the pieces of the first generic content
// container ("article", ".entry-content", ".post-content", ".single-content",
// ".td-post-content", ".article-content", "#content") that holds 60 words or
// more; else every text node of the page (script and style included) joined
// with blanks, untrimmed. Pieces are joined with line feeds. Nested matches
// are not merged: a p inside an li yields its own piece as well.
//
// Pieces: paragraphs, h2/h3 headings and list items (text nodes joined with
// blanks, trimmed); table rows on one line (cells with their white space
// collapsed, separated by tabs), so tables of indicators reach the
// indicator pass; pre blocks and code outside them whole (trailing white
// space of each line removed, line breaks kept), so detection rules printed
// in articles reach the rule harvester.
//
// All functions are pure and thread-safe; extract_by_selectors throws
// velka::Error only when memory runs out while parsing (html::Document).
#include <optional>
#include <string>
#include <string_view>

#include "velka-ti/ingest/sites.h"

namespace velka::ingest {

// `domain_host` is the domain-name host of the article's URL (nullopt for an
// IP-address host or a URL without host).
std::string extract_by_selectors(std::optional<std::string_view> domain_host,
                                 std::string_view html, const SiteHosts& sites = kSiteHosts);

// True when the domain-name host ends with the vendor blog domain (no label
// boundary needed); false for an absent host.
bool is_vendor_blog_host(std::optional<std::string_view> domain_host,
                         const SiteHosts& sites = kSiteHosts);

// True when `host` is the vendor research host or ends with "." followed by
// it; false for an absent host.
bool is_vendor_research_host(std::optional<std::string_view> host,
                             const SiteHosts& sites = kSiteHosts);

}  // namespace velka::ingest
