#pragma once
// The feed parser: RSS 0.9x and 2.0, RSS 1.0 (RDF), Atom 0.3 and 1.0 and
// JSON Feed 1.0/1.1 read into one record shape.
//
// What the records hold is what ingestion reads: the feed title, and per
// entry its id, title, links, authors, summary, content body and the
// published/updated instants. All texts are valid UTF-8; markup inside
// summaries and content bodies is kept as the feed wrote it (HTML stays
// HTML). Titles, ids, link targets and author names are trimmed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/time.h"

namespace velka::ingest {

struct FeedLink {
  std::string href;
  // Atom links carry their rel ("alternate" when the document gives none, as
  // Atom defines). RSS <link> elements and JSON Feed "url" have no rel at
  // all; JSON Feed "external_url" is "related".
  std::optional<std::string> rel;
};

struct FeedEntry {
  // RSS <guid>, RDF rdf:about, Atom <id>, JSON Feed "id"; empty when the
  // document gives none.
  std::string id;
  std::optional<std::string> title;
  std::vector<FeedLink> links;  // document order
  std::vector<std::string> authors;  // names, document order
  std::optional<std::string> summary;
  std::optional<std::string> content;
  std::optional<timeutil::Instant> published;
  std::optional<timeutil::Instant> updated;
};

struct Feed {
  // Present (possibly empty) when the document has a title element/member.
  std::optional<std::string> title;
  std::vector<FeedEntry> entries;  // document order
};

// Parses a feed document, detecting its format from the content (a JSON
// object is a JSON Feed; XML is told apart by its root element).
//
// `bytes` are the body as received. `content_type` is the response's
// Content-Type value when known; its charset parameter names the encoding
// of the bytes. A bare charset name ("utf-8", "windows-1252") is accepted as
// well, which is how a caller that already holds UTF-8 text says so.
// Encoding precedence for XML: byte-order mark, then that charset, then the
// encoding of the XML declaration, then the first bytes (a document that
// starts with "<" or "<?xml" in UTF-16 or UTF-32 of either byte order, or
// "<?xml" in EBCDIC); with a charset of UTF-8 and bytes that are not valid
// UTF-8, the declaration is used. First bytes of a 16- or 32-bit encoding
// outrank a charset of an 8-bit one, which cannot describe them. Bytes
// undecodable in the chosen encoding become U+FFFD.
//
// `document_url` is the URL the document was read from (after redirects);
// relative entry links resolve against it, after any xml:base of the
// elements around them. Empty: relative links that no xml:base makes
// absolute stay as written.
//
// XML that is not well-formed (a mistyped end tag, a truncated document) is
// read once more by a recovering parser, and what it recovers is used.
//
// Entries without any link are returned too (the caller reports them).
// Dates that cannot be read leave the instant absent.
//
// Throws velka::Error for an empty, oversized, malformed (nothing
// recoverable) or unrecognised document; the message names the problem (for
// malformed XML the strict parser's description and byte offset). Never
// crashes on any input. Thread-safe.
Feed parse_feed(std::string_view bytes, std::string_view content_type = {}, std::string_view document_url = {});

}  // namespace velka::ingest
