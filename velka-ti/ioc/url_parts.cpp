#include "velka-ti/ioc/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace velka::ioc::detail {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// An absent part (no host in the URL) reads as "".
std::string get_part(CURLU* u, CURLUPart which) {
  char* raw = nullptr;
  std::string value;
  if (curl_url_get(u, which, &raw, 0) == CURLUE_OK && raw) value = raw;
  curl_free(raw);
  return value;
}

}  // namespace

std::optional<UrlHostPath> parse_url_host_path(std::string_view url) {
  // libcurl takes a C string: a text with a NUL byte is no URL.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  std::string text(url);
  // URLENCODE percent-encodes what a browser would (non-ASCII bytes, blanks)
  // instead of rejecting it, so such URLs still go through the filter.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  UrlHostPath out;
  out.host = get_part(u.get(), CURLUPART_HOST);
  out.path = get_part(u.get(), CURLUPART_PATH);
  return out;
}

}  // namespace velka::ioc::detail
