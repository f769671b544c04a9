#pragma once
// Title, author and publication time of a web page, read from its raw HTML
// by five fixed patterns (Open Graph and meta tags, the title element, and
// the JSON-LD "datePublished" member).
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/time.h"

namespace velka::ingest {

struct PageMeta {
  std::optional<std::string> title;   // trimmed of white space
  std::optional<std::string> author;  // trimmed
  std::optional<timeutil::Instant> published_at;
};

// Each field comes from the first match of its patterns, case-sensitive,
// with the property/name attribute before content in the same tag:
//   title:  <meta property="og:title" content="...">, else <title>...</title>
//   author: <meta name="author" content="...">
//   time:   <meta property="article:published_time" content="...">, else
//           "datePublished": "..."
// The time text of the first pattern that matches is read as RFC 3339, else
// RFC 2822, else "YYYY-MM-DD HH:MM:SS +hhmm", and converted to UTC; a text
// none of them reads leaves the time empty (the second pattern is then not
// tried). Pure; never fails, whatever the input.
PageMeta extract_page_meta(std::string_view html);

// The time forms above, tried in that order; nothing when none reads
// `text` (already trimmed).
std::optional<timeutil::Instant> parse_page_time(std::string_view text);

}  // namespace velka::ingest
