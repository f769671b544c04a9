#pragma once
// Insides of the feed parser, shared by its format readers. Not for use
// outside velka-ti/ingest.
#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "velka-ti/ingest/feed.h"

namespace velka::ingest::detail {

// Documents above this size are refused rather than parsed: no real feed
// comes near it, and the parsed tree costs a multiple of it in memory.
inline constexpr std::size_t kMaxFeedBytes = 128u * 1024 * 1024;

// The body as UTF-8 ready for the parser, chosen by the rules of parse_feed.
// `xml` enables the XML declaration's encoding and the detection of 16- and
// 32-bit encodings from the first bytes. A byte-order mark is dropped.
std::string decode_document(std::string_view bytes, std::string_view content_type, bool xml);

// The 16- or 32-bit encoding that a byte-order mark, or (with `xml`) the
// first bytes of an XML document, give the body; `name` is "" when they
// give none.
struct WideEncoding {
  std::string_view start;  // the bytes that tell
  std::string_view name;   // as iconv knows it ("UTF-16LE")
  std::size_t mark = 0;    // the length of the byte-order mark, 0 without
};
WideEncoding wide_encoding(std::string_view bytes, bool xml);
// True when the body starts with "<?xml" in EBCDIC.
bool is_ebcdic_xml(std::string_view bytes);

// The encoding named by an XML declaration at the start of `bytes`, or "".
std::string declared_xml_encoding(std::string_view bytes);

// Names of XML elements and attributes without their namespace prefix:
// pugixml does not resolve namespaces, so "content:encoded" and an Atom
// element under a default namespace are matched by what follows the ':'.
std::string_view local_name(const char* qualified);
std::string_view prefix_of(const char* qualified);

// The text of an element: its character data and CDATA sections joined;
// when it holds child elements (XHTML written inline), its inner markup.
std::string element_text(pugi::xml_node node);
// Only the character data of the element and all its descendants, trimmed.
std::string plain_text(pugi::xml_node node);
// The markup of the element's children, as written (entities re-escaped).
std::string inner_xml(pugi::xml_node node);
// The value of the first attribute with this local name, or nullptr.
const char* attribute(pugi::xml_node node, std::string_view local);

// A link target as the feed wrote it, made absolute: a reference without a
// scheme is resolved against `base` (an absolute URL). Empty targets,
// targets with a scheme and those that do not resolve stay as written.
std::string resolve_link(std::string href, std::string_view base);
// The same for a link target written in element `at`: resolved against the
// xml:base of `at` and of its ancestors (inner ones relative to outer ones),
// the outermost relative to `document_url`.
std::string resolve_link(std::string href, pugi::xml_node at, std::string_view document_url);

// Appends an Atom <link> (also atom:link inside RSS): href (resolved as
// above) and rel, the rel "alternate" when absent. A link with an empty
// href is kept as written.
void add_atom_link(pugi::xml_node link, std::string_view document_url, std::vector<FeedLink>& links);

// The instant an element's text names, in any date form feeds use.
std::optional<timeutil::Instant> date_of(pugi::xml_node node);

// Format readers, given the parsed document's root element and the URL the
// document was read from (may be empty), against which links resolve.
Feed read_rss(pugi::xml_node root, std::string_view document_url);   // <rss> 0.9x / 2.0, and <rdf:RDF>
Feed read_atom(pugi::xml_node root, std::string_view document_url);  // <feed> 0.3 and 1.0
// JSON Feed from UTF-8 text.
Feed read_json_feed(const std::string& text, std::string_view document_url);

}  // namespace velka::ingest::detail
