#include "shared/core/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <limits>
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


constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

// The parts of the URL that `u` holds.
Url from_handle(CURLU* u, const std::string& fallback_href) {
  Url url;
  url.scheme = text::ascii_lower(get_part(u, CURLUPART_SCHEME).value_or(""));
  url.host = text::ascii_lower(get_part(u, CURLUPART_HOST).value_or(""));
  if (!url.host.empty() && !is_ip_host(url.host)) url.domain = url.host;
  url.path = get_part(u, CURLUPART_PATH).value_or("/");
  if (url.path.empty()) url.path = "/";
  url.query = get_part(u, CURLUPART_QUERY);
  // Write the lower-case host back so that href agrees with `host`.
  if (!url.host.empty()) curl_url_set(u, CURLUPART_HOST, url.host.c_str(), 0);
  url.href = get_part(u, CURLUPART_URL).value_or(fallback_href);
  return url;
}

}  // namespace

Url Url::parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    throw Error(parse_error(text.substr(0, text.find('\0')), "contains a NUL byte"));
  }
  UrlHandle u(curl_url());
  if (!u) throw Error("out of memory while parsing a URL");
  const std::string owned(text);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), kParseFlags);
  if (rc != CURLUE_OK) throw Error(parse_error(text, curl_url_strerror(rc)));
  return from_handle(u.get(), owned);
}

std::optional<Url> Url::try_resolve(std::string_view base, std::string_view reference) {
  if (base.find('\0') != std::string_view::npos || reference.find('\0') != std::string_view::npos)
    return std::nullopt;
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  const std::string owned_base(base), owned_ref(reference);
  // Setting a URL on a handle that already holds one resolves it as a
  // reference against the URL held.
  if (curl_url_set(u.get(), CURLUPART_URL, owned_base.c_str(), kParseFlags) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, owned_ref.c_str(), kParseFlags) != CURLUE_OK)
    return std::nullopt;
  return from_handle(u.get(), owned_ref);
}

std::optional<Url> Url::try_parse(std::string_view text) {
  try {
    return parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string percent_encode(std::string_view value) {
  // libcurl reads a length of 0 as "up to the NUL byte".
  if (value.empty()) return "";
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw Error("value too long to encode");
  // The handle argument is unused by libcurl's escaping.
  char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
  if (!escaped) throw Error("out of memory");
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

bool is_https_or_loopback(std::string_view base) {
  const std::optional<Url> url = Url::try_parse(base);
  if (!url || url->host.empty()) return false;
  if (url->scheme == "https") return true;
  if (url->scheme != "http") return false;
  // libcurl writes every IPv4 form as dotted quads, so an address host
  // starting with "127." is in 127.0.0.0/8.
  return url->host == "localhost" || url->host == "[::1]" || (!url->domain && url->host.starts_with("127."));
}

}  // namespace velka
