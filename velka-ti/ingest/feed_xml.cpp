// Reading element text out of pugixml trees.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/feed_detail.h"

namespace velka::ingest::detail {
namespace {

bool is_text(pugi::xml_node n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// pugixml may deliver one node's output in several pieces, so each call appends.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// Collects character data of a whole subtree; pugixml's walker is
// iterative, so deep nesting costs no stack.
struct TextCollector : pugi::xml_tree_walker {
  std::string out;
  bool for_each(pugi::xml_node& n) override {
    if (is_text(n)) out += n.value();
    // Returning false would end the traversal early.
    return true;
  }
};

// True when `ref` starts with a scheme ("https:", "mailto:"): nothing to
// resolve.
bool has_scheme(std::string_view ref) {
  // A scheme starts with a letter, so "/a", "?q=1" and "//host/a" count as relative.
  if (ref.empty() || !text::is_ascii_alpha(ref[0])) return false;
  for (std::size_t i = 1; i < ref.size(); ++i) {
    const char c = ref[i];
    if (c == ':') return true;
    const bool scheme_char = text::is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' ||
                             c == '-' || c == '.';
    // The colon must come before any other character that a scheme cannot hold: "mailto:x" is
    // accepted at index 6, while "a/b:c" is rejected at the slash.
    if (!scheme_char) return false;
  }
  return false;
}

}  // namespace

std::string resolve_link(std::string href, std::string_view base) {
  if (href.empty() || base.empty() || has_scheme(href)) return href;
  std::optional<Url> url = Url::try_resolve(base, href);
  // A reference that cannot be resolved is returned as it came.
  return url ? std::move(url->href) : href;
}

std::string resolve_link(std::string href, pugi::xml_node at, std::string_view document_url) {
  if (href.empty() || has_scheme(href)) return href;
  // xml:base values from the innermost element out; they apply outermost
  // first.
  std::vector<std::string_view> bases;
  // The walk ends at the document node, which is not an element. The collected views point into
  // the tree's attribute values, so the tree must not change while they are used.
  for (pugi::xml_node n = at; n && n.type() == pugi::node_element; n = n.parent())
    if (pugi::xml_attribute a = n.attribute("xml:base"); a && !text::trim(a.value()).empty())
      bases.push_back(text::trim(a.value()));
  std::string base(document_url);
  // Reversed because the list runs from the inside out. An outer "/blog/" and an inner "posts/"
  // turn the link "1" into the path "/blog/posts/1"; in the other order "posts/" would be lost.
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) base = resolve_link(std::string(*it), base);
  // Without a document URL, relative xml:base values leave nothing absolute to resolve against, so
  // the link stays unchanged.
  if (!has_scheme(base)) return href;
  return resolve_link(std::move(href), base);
}

// "dc:date" gives "date" and "title" gives "title". The view points into the argument, which must
// outlive it.
std::string_view local_name(const char* qualified) {
  const char* colon = std::strrchr(qualified, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(qualified);
}

// "dc:date" gives "dc"; a name without a colon gives an empty view.
std::string_view prefix_of(const char* qualified) {
  const char* colon = std::strrchr(qualified, ':');
  return colon ? std::string_view(qualified, static_cast<std::size_t>(colon - qualified))
               : std::string_view();
}

std::string inner_xml(pugi::xml_node node) {
  StringWriter w;
  // Raw format adds no indentation or line breaks between the children.
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    c.print(w, "", pugi::format_raw | pugi::format_no_declaration);
  return std::move(w.out);
}

std::string element_text(pugi::xml_node node) {
  pugi::xml_node first = node.first_child();
  if (!first) return "";
  // The common case: one run of character data or one CDATA section.
  if (!first.next_sibling() && is_text(first)) return first.value();
  std::string out;
  for (pugi::xml_node c = first; c; c = c.next_sibling()) {
    // One child element switches the result from text to markup. inner_xml starts again at the
    // first child, so the text gathered before the element is still included.
    if (c.type() == pugi::node_element) return inner_xml(node);
    if (is_text(c)) out += c.value();
  }
  return out;
}

// Unlike element_text, this drops markup: the text of nested elements is joined in document order
// with no separator, then trimmed at both ends.
std::string plain_text(pugi::xml_node node) {
  pugi::xml_node first = node.first_child();
  if (first && !first.next_sibling() && is_text(first)) return std::string(text::trim(first.value()));
  TextCollector tc;
  node.traverse(tc);
  return std::string(text::trim(tc.out));
}

// Ignores prefixes, so the first of several attributes with the same local name wins. nullptr
// means absent, as opposed to an empty value.
const char* attribute(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (local_name(a.name()) == local) return a.value();
  return nullptr;
}

}  // namespace velka::ingest::detail
