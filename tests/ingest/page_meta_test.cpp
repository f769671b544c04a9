// Page metadata from raw HTML: which tag wins, what the fixed attribute
// order and case leave out, and every accepted and refused time form.
#include "velka-ti/ingest/page_meta.h"

#include <gtest/gtest.h>

#include <string>

#include "velka-ti/ingest/document_url.h"

namespace velka::ingest {
namespace {

// The quotes keep an empty value apart from a missing one: '' against (none). The tables below
// depend on that difference.
std::string show(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "(none)"; }

// Times are compared as UTC text, so an expected value always ends in +00:00, whatever offset the
// page used.
std::string show(const std::optional<timeutil::Instant>& t) { return t ? timeutil::to_rfc3339(*t) : "(none)"; }

TEST(PageMeta, TitleAndAuthorPatterns) {
  // The patterns want lower case and property or name before content, though other attributes may
  // stand between them. A title needs at least one character and is trimmed afterwards, which is
  // why three blanks give '' but an empty element gives (none). In the last row the lone E9 byte
  // is not valid UTF-8 and becomes U+FFFD.
  static const struct {
    const char* html;
    const char* title;
    const char* author;
  } cases[] = {
      {"<head><meta property=\"og:title\" content=\" OG Title \"><title>Tag</title></head>", "'OG Title'", "(none)"},
      {"<title>\n  Only the tag\t</title>", "'Only the tag'", "(none)"},
      {"<meta property='og:title' content='Single quoted'>", "'Single quoted'", "(none)"},
      // content before property: the og tag is passed over for the title tag
      {"<meta content=\"Reversed\" property=\"og:title\"><title>Fallback</title>", "'Fallback'", "(none)"},
      {"<TITLE>Upper</TITLE>", "(none)", "(none)"},
      {"<meta property=\"OG:TITLE\" content=\"x\">", "(none)", "(none)"},
      {"<title></title>", "(none)", "(none)"},
      {"<title>   </title>", "''", "(none)"},
      {"<meta name=\"author\" content=\" Ana Lima \"><title>T</title>", "'T'", "'Ana Lima'"},
      {"<meta content=\"Ana\" name=\"author\">", "(none)", "(none)"},
      {"<meta name=\"Author\" content=\"Ana\">", "(none)", "(none)"},
      {"<meta data-x=1 name=\"author\" lang=en content=\"Bo\">", "(none)", "'Bo'"},
      {"<html><body>no metadata at all</body></html>", "(none)", "(none)"},
      {"", "(none)", "(none)"},
      // bytes the HTTP layer left undecoded do not hide the tags
      {"<title>Caf\xE9 Report</title>", "'Caf\xEF\xBF\xBD Report'", "(none)"},
  };
  for (const auto& c : cases) {
    PageMeta m = extract_page_meta(c.html);
    EXPECT_EQ(show(m.title), c.title) << c.html;
    EXPECT_EQ(show(m.author), c.author) << c.html;
  }
}

TEST(PageMeta, PublicationTimeForms) {
  // A readable time has an offset and one of three shapes: date and time joined by T, the mail
  // form with a day name, or blanks with an offset without a colon. Results move to UTC, so
  // 03:04:05-01:00 becomes 04:04:05. Month 13 has the right shape and is still refused. The JSON
  // key is found in bare text as well, without a script element around it.
  static const struct {
    const char* html;
    const char* want;
  } cases[] = {
      {"<meta property=\"article:published_time\" content=\"2024-05-01T10:00:00Z\">", "2024-05-01T10:00:00+00:00"},
      {"<meta property=\"article:published_time\" content=\"2024-05-01T10:00:00.250+02:00\">",
       "2024-05-01T08:00:00.250+00:00"},
      {"<meta property=\"article:published_time\" content=\"Wed, 01 May 2024 10:00:00 GMT\">",
       "2024-05-01T10:00:00+00:00"},
      {"<meta property=\"article:published_time\" content=\"Wed, 1 May 2024 10:00:00 -0500\">",
       "2024-05-01T15:00:00+00:00"},
      {"<meta property=\"article:published_time\" content=\"2024-05-01 10:00:00 +0200\">",
       "2024-05-01T08:00:00+00:00"},
      {"<script type=\"application/ld+json\">{\"datePublished\" : \"2024-06-02T03:04:05-01:00\"}</script>",
       "2024-06-02T04:04:05+00:00"},
      {"{\"datePublished\":\"2024-06-02 03:04:05 +0000\"}", "2024-06-02T03:04:05+00:00"},
      // the meta tag wins over JSON-LD
      {"<meta property=\"article:published_time\" content=\"2024-01-01T00:00:00Z\">"
       "{\"datePublished\":\"2023-01-01T00:00:00Z\"}",
       "2024-01-01T00:00:00+00:00"},
      // an unreadable meta time is not replaced by the JSON-LD one
      {"<meta property=\"article:published_time\" content=\"2024-05-01\">"
       "{\"datePublished\":\"2023-01-01T00:00:00Z\"}",
       "(none)"},
      {"{\"datePublished\":\"2024-05-01\"}", "(none)"},
      {"{\"datePublished\":\"2024-05-01T10:00:00\"}", "(none)"},          // no offset
      {"{\"datePublished\":\"2024-05-01 10:00:00\"}", "(none)"},
      {"{\"datePublished\":\"2024-05-01 10:00:00 +02:00\"}", "(none)"},  // blank and colon
      {"{\"datePublished\":\"2024-13-01T10:00:00Z\"}", "(none)"},
      {"{\"datePublished\":\"yesterday\"}", "(none)"},
      {"<meta content=\"2024-05-01T10:00:00Z\" property=\"article:published_time\">", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(extract_page_meta(c.html).published_at), c.want) << c.html;
}

TEST(DocumentUrl, OriginLastSegmentAndLabel) {
  // The origin drops port, path and query and puts the host in lower case, while the last segment
  // keeps its percent escapes. A path ending in a slash has a segment that is present but empty,
  // unlike text that is no URL. A file URL has no host, so the fallback "PDF" takes its place in
  // both origin and label.
  static const struct {
    const char* url;
    const char* origin;
    const char* segment;
    const char* label;
  } cases[] = {
      {"https://www.Example.com:8443/reports/q1%20report.pdf?x=1#p2", "'https://www.example.com/'",
       "'q1%20report.pdf'", "www.example.com"},
      {"http://127.0.0.1:9000/dir/", "'http://127.0.0.1/'", "''", "127.0.0.1"},
      {"https://example.com", "'https://example.com/'", "''", "example.com"},
      {"file:///tmp/report.pdf", "'file://PDF/'", "'report.pdf'", "PDF"},
      {"not a url", "(none)", "(none)", "PDF"},
  };
  for (const auto& c : cases) {
    // Text that does not parse travels on as an empty optional, so each function below has to
    // handle it itself.
    std::optional<Url> url = Url::try_parse(c.url);
    EXPECT_EQ(show(format_url_origin(url, "PDF")), c.origin) << c.url;
    EXPECT_EQ(show(url_last_path_segment(url)), c.segment) << c.url;
    EXPECT_EQ(document_source_label(std::nullopt, url, "PDF"), c.label) << c.url;
    // An empty label given by the caller is still a given label and wins over the host; only a
    // missing one falls back.
    EXPECT_EQ(document_source_label(std::string(""), url, "PDF"), "") << c.url;
  }
  // Without a parsed URL there is no origin to build, so the text is returned as it was given.
  EXPECT_EQ(document_source_url("not a url", std::nullopt, "PDF"), "not a url");
}

}  // namespace
}  // namespace velka::ingest
