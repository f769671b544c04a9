#pragma once
// The filters that decide which matches of the article extraction are kept:
// only public IPv4 addresses, and no URLs that are page furniture (tracking,
// comment widgets, vendor documentation, front pages, static assets).
// All functions are pure and thread-safe.
#include <string_view>

namespace velka::ioc {

// Host names (lower case) of the six roles whose URLs are dropped, together
// with any subdomain. An empty role matches nothing.
struct NoiseHosts {
  std::string_view tag_manager;        // a web tag manager
  std::string_view analytics_beacon;   // a page-analytics beacon service
  std::string_view comment_widget;     // an embedded comment widget
  std::string_view schema_vocabulary;  // the structured-data schema vocabulary
  std::string_view vendor_docs_old;    // a large vendor's older documentation site
  std::string_view vendor_docs_new;    // ... and its newer one
};

// The built-in table used by the extraction unless a caller passes its own.
const NoiseHosts& default_noise_hosts();

// True when `text` is exactly a dotted-decimal IPv4 address (four octets
// 0..255, no leading zero in a multi-digit octet, nothing else) outside the
// private, loopback, link-local, shared, documentation, benchmarking,
// multicast and reserved ranges.
bool is_public_ipv4(std::string_view text);

// True when a URL with this host (empty when it has none) and path (without
// query or fragment) is to be dropped: localhost or 127.0.0.1, a noise host
// or one of its subdomains, an empty or "/" path, a static-asset folder in
// the path or a static-asset file ending. Letter case is ignored (ASCII).
bool is_noise_url(std::string_view host, std::string_view path,
                  const NoiseHosts& noise = default_noise_hosts());

}  // namespace velka::ioc
