#include "velka-ti/ingest/page_meta.h"

#include "shared/core/regex.h"
#include "shared/core/text.h"

namespace velka::ingest {

namespace {

// Capture group 1 of the first match, trimmed; nothing when no match.
std::optional<std::string> first_capture(const Regex& re, std::string_view html) {
  std::optional<RegexMatch> m = re.find(html);
  if (!m || !m->matched(1)) return std::nullopt;
  return std::string(text::trim(m->str(1)));
}

PageMeta read_meta(std::string_view html) {
  static const Regex og_title(R"re(<meta[^>]+property=["']og:title["'][^>]+content=["']([^"']+)["'])re");
  static const Regex title_tag(R"re(<title>([^<]+)</title>)re");
  static const Regex author(R"re(<meta[^>]+name=["']author["'][^>]+content=["']([^"']+)["'])re");
  static const Regex published_time(
      R"re(<meta[^>]+property=["']article:published_time["'][^>]+content=["']([^"']+)["'])re");
  static const Regex date_published(R"re("datePublished"\s*:\s*"([^"]+)")re");

  PageMeta meta;
  meta.title = first_capture(og_title, html);
  if (!meta.title) meta.title = first_capture(title_tag, html);
  meta.author = first_capture(author, html);
  std::optional<std::string> time = first_capture(published_time, html);
  if (!time) time = first_capture(date_published, html);
  if (time) meta.published_at = parse_page_time(*time);
  return meta;
}

}  // namespace

std::optional<timeutil::Instant> parse_page_time(std::string_view text) {
  // The shared date readers accept more than these forms (a missing offset,
  // a date alone); the shapes keep a page's time to the forms it may use.
  static const Regex rfc3339(
      R"re(^[0-9]{4}-[0-9]{2}-[0-9]{2}[Tt ][0-9]{2}:[0-9]{2}:[0-9]{2}(?:\.[0-9]+)?(?:[Zz]|[+-][0-9]{2}:[0-9]{2})$)re");
  static const Regex numeric_offset(R"re(^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}$)re");
  if (rfc3339.search(text)) {
    if (auto t = timeutil::parse_rfc3339(text)) return t;
  }
  if (auto t = timeutil::parse_rfc2822(text)) return t;
  if (numeric_offset.search(text)) return timeutil::parse_rfc3339(text);
  return std::nullopt;
}

PageMeta extract_page_meta(std::string_view html) {
  // The patterns see only well-formed text; a page the HTTP layer did not
  // decode still gets its tags read around the bad bytes.
  if (text::is_valid_utf8(html)) return read_meta(html);
  return read_meta(text::to_valid_utf8(html));
}

}  // namespace velka::ingest
