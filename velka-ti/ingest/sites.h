#pragma once
// Host names of the outside sites that ingestion treats specially, by role.
// Host names are compared byte for byte with the lower-case host of a parsed
// URL. An empty role matches no host.
#include <string_view>

#include "velka-ti/summarizer/publisher_hosts.h"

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

  // The publishers of the summaries (velka-ti/summarizer/publisher_hosts.h).
  summarizer::PublisherHosts publishers;
};

// The built-in table; library functions take a SiteHosts so that tests can
// pass their own.
inline constexpr SiteHosts kSiteHosts{
    .theme_news_host = "securityaffairs.com",
    .vendor_blog_domain = "paloaltonetworks.com",
    .vendor_research_host = "unit42.paloaltonetworks.com",
    .magazine_host = "infosecurity-magazine.com",
    .guarded_news_host = "bleepingcomputer.com",
    .publishers =
        {
            .news_host = "www.darkreading.com",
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
        },
};

}  // namespace velka::ingest
