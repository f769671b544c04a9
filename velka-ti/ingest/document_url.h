#pragma once
// What the single-document commands (one page, one PDF report) derive from
// the document's URL: its source label, its origin and its file name.
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/url.h"

namespace velka::ingest {

// scheme "://" host "/", with `fallback_host` for a URL without host;
// nothing when there is no URL.
std::optional<std::string> format_url_origin(const std::optional<Url>& url, std::string_view fallback_host);

// The last "/"-separated segment of the URL's path as the parser writes it
// (percent escapes kept, query and fragment excluded); "" when the path ends
// with "/"; nothing when there is no URL.
std::optional<std::string> url_last_path_segment(const std::optional<Url>& url);

// The label stored as an item's source: `source` when given (also when
// empty), else the URL's host, else `fallback`.
std::string document_source_label(const std::optional<std::string>& source, const std::optional<Url>& url,
                                  std::string_view fallback);

// The item's source URL: format_url_origin with `fallback` as host, else the
// URL text itself.
std::string document_source_url(const std::string& url_text, const std::optional<Url>& url,
                                std::string_view fallback);

}  // namespace velka::ingest
