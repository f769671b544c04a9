/*
 * Derives an item's label and address texts from an optional parsed URL, treating an absent URL
 * and a URL with an empty host as separate cases.
 */
#include "velka-ti/ingest/document_url.h"

namespace velka::ingest {

std::optional<std::string> format_url_origin(const std::optional<Url>& url, std::string_view fallback_host) {
  if (!url) return std::nullopt;
  std::string host = url->host.empty() ? std::string(fallback_host) : url->host;
  return url->scheme + "://" + host + "/";
}

std::optional<std::string> url_last_path_segment(const std::optional<Url>& url) {
  if (!url) return std::nullopt;
  const std::string& path = url->path;
  std::size_t slash = path.rfind('/');
  // "/a/b.pdf" gives "b.pdf"; for "/a/" the start equals the length, which substr accepts, giving
  // "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string document_source_label(const std::optional<std::string>& source, const std::optional<Url>& url,
                                  std::string_view fallback) {
  if (source) return *source;
  if (url && !url->host.empty()) return url->host;
  return std::string(fallback);
}

std::string document_source_url(const std::string& url_text, const std::optional<Url>& url,
                                std::string_view fallback) {
  // The fallback only replaces an empty host; url_text is used just when url is absent.
  return format_url_origin(url, fallback).value_or(url_text);
}

}  // namespace velka::ingest
