#include "shared/core/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "shared/core/error.h"
#include "shared/core/text.h"

namespace velka {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Nothing when the part is absent.
std::optional<std::string> get_part(CURLU* u, CURLUPart which) {
  char* raw = nullptr;
  std::optional<std::string> value;
  if (curl_url_get(u, which, &raw, 0) == CURLUE_OK && raw) value = raw;
  curl_free(raw);
  return value;
}

bool is_ip_host(const std::string& host) {
  if (!host.empty() && host.front() == '[') return true;
  // libcurl has already normalised every numeric IPv4 form to dotted quads.
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

std::string parse_error(std::string_view text, std::string_view reason) {
  return "invalid URL " + std::string(text) + ": " + std::string(reason);
}

}  // namespace

Url Url::parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    throw Error(parse_error(text.substr(0, text.find('\0')), "contains a NUL byte"));
  }
  UrlHandle u(curl_url());
  if (!u) throw Error("out of memory while parsing a URL");
  const std::string owned(text);
  CURLUcode rc =
      curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
  if (rc != CURLUE_OK) throw Error(parse_error(text, curl_url_strerror(rc)));

  Url url;
  url.scheme = text::ascii_lower(get_part(u.get(), CURLUPART_SCHEME).value_or(""));
  url.host = text::ascii_lower(get_part(u.get(), CURLUPART_HOST).value_or(""));
  if (!url.host.empty() && !is_ip_host(url.host)) url.domain = url.host;
  url.path = get_part(u.get(), CURLUPART_PATH).value_or("/");
  if (url.path.empty()) url.path = "/";
  url.query = get_part(u.get(), CURLUPART_QUERY);
  // Write the lower-case host back so that href agrees with `host`.
  if (!url.host.empty()) curl_url_set(u.get(), CURLUPART_HOST, url.host.c_str(), 0);
  url.href = get_part(u.get(), CURLUPART_URL).value_or(owned);
  return url;
}

std::optional<Url> Url::try_parse(std::string_view text) {
  try {
    return parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace velka
