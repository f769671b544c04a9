#pragma once
// The hosts of the publishers whose pages the summaries treat specially,
// and the hosts and literals their clean-ups look for. The values are the
// site table of the program (velka-ti/ingest/sites.h); tests pass their
// own. An empty entry matches nothing.
#include <string_view>

namespace velka::summarizer {

struct PublisherHosts {
  // Publishers whose stored articles get their own summary treatment. Each
  // is compared with the host of the article URL ignoring ASCII case; the
  // comment says how (exact, also with a leading "www.", or the host and
  // its sub-domains).
  //
  // A cyber-security news site whose pages carry menus and related-story
  // lists around the article. Exact.
  std::string_view news_host;
  // An anti-virus vendor's research blog with by-line, tag and share lines
  // around the article. Exact.
  std::string_view av_research_blog_host;
  // A network-security vendor's threat-research blog with page chrome and
  // script residue mixed into the article. Exact.
  std::string_view threat_research_blog_host;
  // A second network-security vendor whose threat-report pages are stored
  // with their markup. The host and its sub-domains.
  std::string_view threat_report_domain;
  // A security vendor's research blog stored with markup, cookie banners
  // and fact lines. Exact.
  std::string_view vendor_research_blog_host;
  // A detection-content vendor's blog mixed with theme code and product
  // menus. Exact.
  std::string_view detection_vendor_host;
  // A government cyber-security agency's advisories and press releases.
  // Exact or with "www.".
  std::string_view government_agency_host;
  // A content-delivery provider's engineering blog. Exact.
  std::string_view engineering_blog_host;
  // A Chinese-language security news portal. Exact or with "www.".
  std::string_view cn_portal_host;
  // A second anti-virus vendor's research blog stored with tracker code.
  // Exact or with "www.".
  std::string_view tracker_blog_host;

  // Hosts and literals that the clean-ups of those publishers look for in
  // the stored text.
  //
  // The tag-manager script host named in tracker snippets.
  std::string_view tag_manager_host;
  // The page-analytics beacon host named in tracker snippets.
  std::string_view analytics_beacon_host;
  // The browser-monitoring beacon host named in report-page scripts.
  std::string_view monitoring_beacon_host;
  // The detection-content vendor's theme folder, as its pages assign it to
  // templateUrl.
  std::string_view detection_theme_url;
  // The vocabulary address of the structured-data blocks of pages.
  std::string_view json_ld_vocabulary;
};

}  // namespace velka::summarizer
