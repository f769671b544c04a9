#pragma once
// Small accessors on gumbo nodes shared by the files of the html library
// (internal; other libraries use document.h and selector.h).
#include <gumbo.h>

#include <string_view>

#include "shared/core/text.h"

namespace velka::html::detail {

inline bool is_element(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

inline const GumboVector* children_of(const GumboNode* n) {
  if (is_element(n)) return &n->v.element.children;
  if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
  return nullptr;
}

inline bool is_text(const GumboNode* n) {
  return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA ||
         n->type == GUMBO_NODE_WHITESPACE;
}

// The local name as gumbo holds it: lower case for known tags, the source
// spelling (any case) for unknown ones. Compare with text::iequals_ascii.
std::string_view raw_tag_name(const GumboNode* element);

}  // namespace velka::html::detail
