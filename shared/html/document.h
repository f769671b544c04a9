#pragma once
// HTML documents parsed with gumbo (full HTML5 error recovery: a document
// always has an html, a head and a body element), element handles and the
// tree walks the extractors need.
//
// Hostile markup: gumbo's tree builder does work proportional to the depth
// of the open-element stack for most start tags, and to the attribute count
// for each attribute, so deep nesting or a tag with ten thousand attributes
// makes it quadratic. Before parsing, start tags that would nest deeper than
// kMaxNestingDepth and attributes past kMaxAttributes on one tag are left out
// (no real page comes near either bound); their text is kept. Every walk of
// this library is iterative, so depth never reaches the call stack.
//
// Size: the parser needs some twenty times the input in memory, so only the
// first kMaxDocumentBytes of a longer input are parsed (cut at a character
// boundary), and running out of memory while parsing is an error, not a
// crash.
//
// A Document owns its tree; Element handles and the text views they give are
// valid while the Document lives. A Document may be read from several threads
// at once; it is not copied.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;

namespace velka::html {

inline constexpr std::size_t kMaxNestingDepth = 512;
inline constexpr std::size_t kMaxAttributes = 256;
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{16} << 20;

class Selector;

// A non-owning handle to one element of a Document (or the empty handle).
class Element {
 public:
  Element() = default;
  explicit Element(const GumboInternalNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Element& other) const { return node_ == other.node_; }

  // The local tag name in lower case ("div", "my-widget"); unknown and custom
  // tags keep the name written in the source.
  std::string tag_name() const;
  // True when the local tag name equals `lower_name` (given in lower case).
  bool has_tag(std::string_view lower_name) const;
  // The value of an attribute (attribute names are matched without regard to
  // ASCII case); nullopt when the element has no such attribute.
  std::optional<std::string_view> attribute(std::string_view name) const;
  // The parent element; the empty handle for the root element.
  Element parent() const;

  const GumboInternalNode* node() const { return node_; }

 private:
  const GumboInternalNode* node_ = nullptr;
};

class Document {
 public:
  // Parses a document (its first kMaxDocumentBytes). Any byte sequence
  // gives a tree (invalid UTF-8 becomes U+FFFD in text and attribute
  // values); throws velka::Error only when memory runs out.
  explicit Document(std::string_view html);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The root element (html).
  Element root() const;
  // The first body element; always present after parsing.
  Element body() const;
  // The first element of the document, root included, matching `selector`.
  std::optional<Element> select_first(const Selector& selector) const;
  // All elements of the document, root included, in document order.
  std::vector<Element> select_all(const Selector& selector) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Events of a depth-first walk, in document order.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  virtual void enter(Element) {}
  virtual void leave(Element) {}
  // Text, CDATA and white-space nodes; comments are not text.
  virtual void text(std::string_view) {}
};

// Walks `root` and everything below it: enter(root) ... leave(root).
void walk(Element root, TreeVisitor& visitor);

// The text nodes below `element` in document order, text inside script and
// style elements included. The views point into the Document.
std::vector<std::string_view> text_nodes(Element element);
void for_each_text(Element element, const std::function<void(std::string_view)>& fn);
// The text nodes below `element` joined with `separator`.
std::string text_content(Element element, std::string_view separator = {});

}  // namespace velka::html
