#pragma once
// Host names of the outside sites that ingestion treats specially, by role.
// Host names are compared byte for byte with the lower-case host of a parsed
// URL. An empty role matches no host.
#include <string_view>

namespace velka::ingest {

struct SiteHosts {
  // A security news site whose article pages carry the post body in an
  // element of class "td-post-content". Compared for equality.
  std::string_view theme_news_host;
  // The registrable domain of the security vendor whose research blog gets
  // its own extraction. Compared as a byte suffix of the host.
  std::string_view vendor_blog_domain;
  // That vendor's research blog, a sub-domain of vendor_blog_domain.
  // Compared for equality or as a suffix starting with a dot.
  std::string_view vendor_research_host;
  // A news magazine whose feeds name themselves by URL; their items get
  // the magazine's own name as source. Compared as a byte suffix of the
  // host.
  std::string_view magazine_host;
  // A news site that throttles crawlers hard: its article pages are
  // fetched one at a time across the whole process, with a pause before
  // each. A registrable domain of two labels: the callers route a page to
  // the guarded fetch when its host ends with it (byte suffix), and the
  // guarded fetch compares it with the last two labels of the host.
  std::string_view guarded_news_host;

  // Publishers whose stored articles get their own summary treatment. Each
  // is compared with the host of the article URL ignoring ASCII case; the
  // comment says how (exact, also with a leading "www.", or the host and
  // its sub-domains).
  //
  // A cyber-security news site whose pages carry menus and related-story
  // lists around the article. Exact.
  std::string_view summary_news_host;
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

// The built-in table; library functions take a SiteHosts so that tests can
// pass their own.
inline constexpr SiteHosts kSiteHosts{
    .theme_news_host = "securityaffairs.com",
    .vendor_blog_domain = "paloaltonetworks.com",
    .vendor_research_host = "unit42.paloaltonetworks.com",
    .magazine_host = "infosecurity-magazine.com",
    .guarded_news_host = "bleepingcomputer.com",
    .summary_news_host = "www.darkreading.com",
    .av_research_blog_host = "decoded.avast.io",
    .threat_research_blog_host = "unit42.paloaltonetworks.com",
    .threat_report_domain = "fortinet.com",
    .vendor_research_blog_host = "research.checkpoint.com",
    .detection_vendor_host = "socprime.com",
    .government_agency_host = "cisa.gov",
    .engineering_blog_host = "blog.cloudflare.com",
    .cn_portal_host = "freebuf.com",
    .tracker_blog_host = "welivesecurity.com",
    .tag_manager_host = "googletagmanager.com",
    .analytics_beacon_host = "c.go-mpulse.net",
    .monitoring_beacon_host = "bam.nr-data.net",
    .detection_theme_url = "https://socprime.com/wp-content/themes/socprime",
    .json_ld_vocabulary = "https://schema.org",
};

}  // namespace velka::ingest
