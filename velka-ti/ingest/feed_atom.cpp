// Atom 1.0 and its predecessor 0.3 (issued/modified/created dates, content
// modes). Both are read by the same vocabulary walk.
#include <sodium.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/text.h"
#include "velka-ti/ingest/feed_detail.h"

namespace velka::ingest::detail {
namespace {

bool is_element(pugi::xml_node n) { return n.type() == pugi::node_element; }

// Content in base64: Atom 0.3 says so with mode="base64"; Atom 1.0 with a
// media type that is neither text nor XML ("application/pdf").
bool is_base64(const char* type, const char* mode) {
  if (mode) return text::ascii_lower(text::trim(mode)) == "base64";
  if (!type) return false;
  const std::string t = text::ascii_lower(text::trim(type));
  if (t.find('/') == std::string::npos) return false;  // "text", "html", "xhtml"
  const std::string_view media = std::string_view(t).substr(0, t.find(';'));
  if (media.rfind("text/", 0) == 0) return false;
  return !(media.ends_with("+xml") || media.ends_with("/xml") || media.ends_with("/xml-external-parsed-entity") ||
           media.ends_with("/xml-dtd"));
}

// The decoded bytes, white space in the text ignored (feeds wrap base64 in
// lines); nothing when the text is not base64.
std::optional<std::string> decode_base64(std::string_view b64) {
  std::string out(b64.size() / 4 * 3 + 3, '\0');
  for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(),
                          " \t\r\n", &len, &end, variant) == 0 &&
        end == b64.data() + b64.size()) {
      out.resize(len);
      return out;
    }
  }
  return std::nullopt;
}

// An Atom text construct. XHTML content comes wrapped in one <div> that
// belongs to the format, not to the text, so only its inside is kept.
// Base64 content is decoded (and kept as written when it does not decode).
std::string text_construct(pugi::xml_node node) {
  const char* type = attribute(node, "type");
  const char* mode = attribute(node, "mode");  // Atom 0.3
  if (is_base64(type, mode)) {
    std::string written = element_text(node);
    std::optional<std::string> bytes = decode_base64(text::trim(written));
    return bytes ? text::to_valid_utf8(*bytes) : written;
  }
  const bool xhtml = (type && std::strcmp(type, "xhtml") == 0) || (mode && std::strcmp(mode, "xml") == 0);
  if (!xhtml) return element_text(node);
  pugi::xml_node only;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata && text::trim(c.value()).empty()) continue;
    if (only || !is_element(c)) return inner_xml(node);
    only = c;
  }
  if (only && local_name(only.name()) == "div") return inner_xml(only);
  return inner_xml(node);
}

std::vector<std::string> person_names(pugi::xml_node person, std::string_view core) {
  for (pugi::xml_node c = person.first_child(); c; c = c.next_sibling())
    if (is_element(c) && prefix_of(c.name()) == core && local_name(c.name()) == "name") {
      std::string name = plain_text(c);
      if (!name.empty()) return {std::move(name)};
    }
  return {};
}

struct EntryDates {
  std::optional<timeutil::Instant> published, issued, created, updated, modified;
};

void read_entry_element(pugi::xml_node c, std::string_view local, std::string_view core,
                        std::string_view document_url, FeedEntry& e, EntryDates& d) {
  if (local == "id") e.id = plain_text(c);
  else if (local == "title") e.title = plain_text(c);
  else if (local == "link") add_atom_link(c, document_url, e.links);
  else if (local == "summary") e.summary = text_construct(c);
  else if (local == "content" && !attribute(c, "src")) e.content = text_construct(c);
  else if (local == "author") {
    for (auto& n : person_names(c, core)) e.authors.push_back(std::move(n));
  } else if (local == "published") d.published = date_of(c);
  else if (local == "issued") d.issued = date_of(c);
  else if (local == "created") d.created = date_of(c);
  else if (local == "updated") d.updated = date_of(c);
  else if (local == "modified") d.modified = date_of(c);
}

FeedEntry read_entry(pugi::xml_node entry, std::string_view core, std::string_view document_url) {
  FeedEntry e;
  EntryDates d;
  for (pugi::xml_node c = entry.first_child(); c; c = c.next_sibling())
    if (is_element(c) && prefix_of(c.name()) == core)
      read_entry_element(c, local_name(c.name()), core, document_url, e, d);
  e.published = d.published ? d.published : d.issued ? d.issued : d.created;
  e.updated = d.updated ? d.updated : d.modified;
  return e;
}

}  // namespace

void add_atom_link(pugi::xml_node link, std::string_view document_url, std::vector<FeedLink>& links) {
  const char* href = attribute(link, "href");
  const char* rel = attribute(link, "rel");
  std::string rel_text = rel ? std::string(text::trim(rel)) : std::string();
  links.push_back(FeedLink{href ? resolve_link(std::string(text::trim(href)), link, document_url) : std::string(),
                           rel_text.empty() ? std::string("alternate") : std::move(rel_text)});
}

std::optional<timeutil::Instant> date_of(pugi::xml_node node) { return timeutil::parse_any(plain_text(node)); }

Feed read_atom(pugi::xml_node root, std::string_view document_url) {
  const std::string core(prefix_of(root.name()));
  Feed feed;
  std::vector<std::string> feed_authors;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (!is_element(c) || prefix_of(c.name()) != core) continue;
    const std::string_view local = local_name(c.name());
    if (local == "title" && !feed.title) feed.title = plain_text(c);
    else if (local == "author")
      for (auto& n : person_names(c, core)) feed_authors.push_back(std::move(n));
    else if (local == "entry") feed.entries.push_back(read_entry(c, core, document_url));
  }
  // Atom: an entry without authors has those of its feed.
  for (auto& e : feed.entries)
    if (e.authors.empty()) e.authors = feed_authors;
  return feed;
}

}  // namespace velka::ingest::detail
