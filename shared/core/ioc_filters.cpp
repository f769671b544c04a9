#include "shared/core/ioc_filters.h"

#include <array>
#include <cstddef>

#include "shared/core/text.h"

namespace velka::ioc {

namespace {

// The one table of noise hosts. Tag manager, analytics beacon, comment
// widget and schema vocabulary show up in the markup of nearly every
// article; the two documentation sites are linked from advisories as
// background reading, never as indicators.
constexpr NoiseHosts kNoiseHosts = {
    "googletagmanager.com",  // tag manager
    "google-analytics.com",  // analytics beacon
    "disqus.com",            // comment widget
    "schema.org",            // structured-data vocabulary
    "docs.microsoft.com",    // older documentation site
    "learn.microsoft.com",   // newer documentation site
};

constexpr std::array<std::string_view, 8> kAssetFolders = {
    "/wp-content/", "/wp-includes/", "/themes/", "/assets/",
    "/static/",     "/images/",      "/img/",    "/fonts/"};

constexpr std::array<std::string_view, 13> kAssetEndings = {
    ".css", ".js",  ".jpg", ".jpeg", ".png", ".gif", ".svg",
    ".webp", ".woff", ".woff2", ".ttf", ".ico", ".map"};

using text::icontains_ascii;
using text::iends_with_ascii;
using text::iequals_ascii;

bool is_noise_host(std::string_view host, std::string_view noise) {
  if (noise.empty()) return false;
  if (iequals_ascii(host, noise)) return true;
  return host.size() > noise.size() && iends_with_ascii(host, noise) &&
         host[host.size() - noise.size() - 1] == '.';
}

// Parses one octet: 1-3 ASCII digits, no leading zero unless it is "0".
bool parse_octet(std::string_view s, int& out) {
  if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 255) return false;
  out = v;
  return true;
}

bool is_reserved(int a, int b, int c) {
  return a == 0 || a == 10 || (a == 100 && b >= 64 && b <= 127) || a == 127 ||
         (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
         (a == 192 && b == 0 && c == 2) || (a == 192 && b == 168) ||
         (a == 198 && (b == 18 || b == 19)) || (a == 198 && b == 51 && c == 100) ||
         (a == 203 && b == 0 && c == 113) || a >= 224;
}

}  // namespace

const NoiseHosts& default_noise_hosts() { return kNoiseHosts; }

bool is_public_ipv4(std::string_view text) {
  int octets[4];
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = i < 3 ? text.find('.', pos) : text.size();
    if (dot == std::string_view::npos) return false;
    if (!parse_octet(text.substr(pos, dot - pos), octets[i])) return false;
    pos = dot + 1;
  }
  return !is_reserved(octets[0], octets[1], octets[2]);
}

bool is_noise_url(std::string_view host, std::string_view path, const NoiseHosts& noise) {
  if (iequals_ascii(host, "localhost") || host == "127.0.0.1") return true;
  for (std::string_view n : {noise.tag_manager, noise.analytics_beacon, noise.comment_widget,
                             noise.schema_vocabulary, noise.vendor_docs_old, noise.vendor_docs_new}) {
    if (is_noise_host(host, n)) return true;
  }
  if (path.empty() || path == "/") return true;
  for (std::string_view folder : kAssetFolders) {
    if (icontains_ascii(path, folder)) return true;
  }
  for (std::string_view ending : kAssetEndings) {
    if (iends_with_ascii(path, ending)) return true;
  }
  return false;
}

}  // namespace velka::ioc
