// The feed parser's entry point: format detection and the XML parse.
#include <string>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "velka-ti/ingest/document_readers.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/ingest/feed_detail.h"

namespace velka::ingest {
namespace {

// The first byte that is not a UTF-8 byte-order mark or white space, or 0.
char first_significant(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  for (char c : bytes)
    if (!text::is_xml_space(c)) return c;
  return 0;
}

// No DOCTYPE, comments or processing instructions are kept, and only the
// predefined and numeric entities are expanded: a DTD can declare nothing
// that grows the document.
constexpr unsigned kXmlOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;

Feed read_xml_feed(pugi::xml_node root, std::string_view document_url) {
  const std::string_view local = detail::local_name(root.name());
  if (local == "rss" || local == "RDF") return detail::read_rss(root, document_url);
  if (local == "feed") return detail::read_atom(root, document_url);
  std::string name(root.name());
  if (name.size() > 64) name.resize(64);
  throw Error("not a feed: the root element is <" + name + ">");
}

bool is_feed_root(pugi::xml_node root) {
  const std::string_view local = detail::local_name(root.name());
  return local == "rss" || local == "RDF" || local == "feed";
}

// What the recovering parser keeps of a document the strict one refused,
// when that is a feed with a title or an entry; the strict parser's error
// otherwise.
Feed recover_xml_feed(std::string_view bytes, std::string_view content_type, std::string_view document_url,
                      const pugi::xml_parse_result& strict) {
  std::string buf = detail::recover_xml_document(detail::decode_document(bytes, content_type, true));
  pugi::xml_document doc;
  if (!buf.empty() && doc.load_buffer_inplace(buf.data(), buf.size(), kXmlOptions, pugi::encoding_utf8) &&
      is_feed_root(doc.document_element())) {
    Feed feed = read_xml_feed(doc.document_element(), document_url);
    if (feed.title || !feed.entries.empty()) return feed;
  }
  throw Error("malformed XML: " + std::string(strict.description()) + " at offset " +
              std::to_string(strict.offset));
}

Feed parse_xml_feed(std::string_view bytes, std::string_view content_type, std::string_view document_url) {
  // The tree points into this buffer, which is parsed in place; the readers
  // copy what they keep before it goes.
  std::string buf = detail::decode_document(bytes, content_type, true);
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer_inplace(buf.data(), buf.size(), kXmlOptions, pugi::encoding_utf8);
  if (!r) return recover_xml_feed(bytes, content_type, document_url, r);
  return read_xml_feed(doc.document_element(), document_url);
}

// Tells the format by the first significant byte.
Feed parse_by_format(std::string_view bytes, std::string_view content_type, std::string_view document_url) {
  const char first = first_significant(bytes);
  if (first == 0) throw Error("empty feed document");
  if (first == '{' || first == '[')
    return detail::read_json_feed(detail::decode_document(bytes, content_type, false), document_url);
  if (first == '<') return parse_xml_feed(bytes, content_type, document_url);
  throw Error("not a feed: the document is neither XML nor JSON");
}

}  // namespace

Feed parse_feed(std::string_view bytes, std::string_view content_type, std::string_view document_url) {
  if (bytes.size() > detail::kMaxFeedBytes) {
    throw Error("feed document too large: " + std::to_string(bytes.size()) + " bytes (the limit is " +
                std::to_string(detail::kMaxFeedBytes / (1024 * 1024)) + " MiB)");
  }
  // Text in a 16- or 32-bit encoding (or EBCDIC) is decoded before its
  // format can be told; the decoded text is UTF-8.
  if (!detail::wide_encoding(bytes, true).name.empty() || detail::is_ebcdic_xml(bytes))
    return parse_by_format(detail::decode_document(bytes, content_type, true), "utf-8", document_url);
  return parse_by_format(bytes, content_type, document_url);
}

}  // namespace velka::ingest
