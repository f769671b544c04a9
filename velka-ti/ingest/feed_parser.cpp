// The feed parser's entry point: format detection and the XML parse.
#include <string>

#include "shared/core/error.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/ingest/feed_detail.h"

namespace velka::ingest {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first byte that is not a UTF-8 byte-order mark or white space, or 0.
char first_significant(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  for (char c : bytes)
    if (!is_blank(c)) return c;
  return 0;
}

Feed parse_xml_feed(std::string_view bytes, std::string_view content_type) {
  // The tree points into this buffer, which is parsed in place; the readers
  // copy what they keep before it goes.
  std::string buf = detail::decode_document(bytes, content_type, true);
  pugi::xml_document doc;
  // No DOCTYPE, comments or processing instructions are kept, and only the
  // predefined and numeric entities are expanded: a DTD can declare nothing
  // that grows the document.
  const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;
  pugi::xml_parse_result r = doc.load_buffer_inplace(buf.data(), buf.size(), options, pugi::encoding_utf8);
  if (!r) {
    throw Error("malformed XML: " + std::string(r.description()) + " at offset " +
                std::to_string(r.offset));
  }
  pugi::xml_node root = doc.document_element();
  const std::string_view local = detail::local_name(root.name());
  if (local == "rss" || local == "RDF") return detail::read_rss(root);
  if (local == "feed") return detail::read_atom(root);
  std::string name(root.name());
  if (name.size() > 64) name.resize(64);
  throw Error("not a feed: the root element is <" + name + ">");
}

}  // namespace

Feed parse_feed(std::string_view bytes, std::string_view content_type) {
  if (bytes.size() > detail::kMaxFeedBytes) {
    throw Error("feed document too large: " + std::to_string(bytes.size()) + " bytes (the limit is " +
                std::to_string(detail::kMaxFeedBytes / (1024 * 1024)) + " MiB)");
  }
  const char first = first_significant(bytes);
  if (first == 0) throw Error("empty feed document");
  if (first == '{' || first == '[') return detail::read_json_feed(detail::decode_document(bytes, content_type, false));
  if (first == '<' || bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" ||
      bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4))
    return parse_xml_feed(bytes, content_type);
  throw Error("not a feed: the document is neither XML nor JSON");
}

}  // namespace velka::ingest
