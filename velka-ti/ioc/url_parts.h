#pragma once
// The host and path of an absolute URL, as the noise filter of the article
// extraction needs them (libcurl's URL parser underneath).
#include <optional>
#include <string>
#include <string_view>

namespace velka::ioc::detail {

struct UrlHostPath {
  std::string host;  // "" when the URL has none; IPv6 hosts keep their brackets
  std::string path;  // without query and fragment; "/" when none is written
};

// Nothing when the text is not a URL the parser accepts (for example an
// unclosed "[" after the scheme, or a bad port).
std::optional<UrlHostPath> parse_url_host_path(std::string_view url);

}  // namespace velka::ioc::detail
