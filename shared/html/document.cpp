/*
 * Parses HTML with gumbo and offers the resulting tree through light Element handles. The
 * constructor cuts and bounds the input, keeps its own copy and parses that with an allocator that
 * tracks gumbo's blocks, so a failed parse can be cleaned up and reported as an Error. Element
 * lookups read gumbo's nodes directly, so handles and text views last only as long as the
 * Document's parse result. The text functions all run on walk, which visits the tree in document
 * order with its own stack.
 */
#include "shared/html/document.h"

#include <gumbo.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "shared/core/error.h"
#include "shared/core/text.h"

#include "shared/html/gumbo_access.h"
#include "shared/html/markup_guard.h"
#include "shared/html/selector.h"

namespace velka::html {

namespace detail {

// A tag unknown to gumbo has its name cut out of the source: "<My-Widget id=1>" gives "My-Widget",
// in the case written, so callers must fold case. `piece` is a copy, as the gumbo call changes it
// in place. An element without source text gives an empty name.
std::string_view raw_tag_name(const GumboNode* element) {
  const GumboElement& e = element->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  if (piece.data == nullptr || piece.length == 0) return {};
  gumbo_tag_from_original_text(&piece);
  return std::string_view(piece.data, piece.length);
}

}  // namespace detail

namespace {

// Looks at direct children only; an empty Element means that none has the tag.
Element find_child(const GumboNode* parent, GumboTag tag) {
  const GumboVector* kids = detail::children_of(parent);
  if (!kids) return Element();
  for (unsigned i = 0; i < kids->length; ++i) {
    auto* child = static_cast<const GumboNode*>(kids->data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == tag) return Element(child);
  }
  return Element();
}

}  // namespace

// ---- Element ----

std::string Element::tag_name() const {
  if (!node_ || !detail::is_element(node_)) return {};
  std::string name(detail::raw_tag_name(node_));
  for (char& c : name) c = text::ascii_lower(c);
  return name;
}

bool Element::has_tag(std::string_view lower_name) const {
  return node_ && detail::is_element(node_) &&
         text::iequals_ascii(detail::raw_tag_name(node_), lower_name);
}

// The first attribute with a matching name wins, ignoring ASCII case. An attribute with an empty
// value gives "", which differs from nothing for an absent one. The view points into gumbo's
// memory.
std::optional<std::string_view> Element::attribute(std::string_view name) const {
  if (!node_ || !detail::is_element(node_)) return std::nullopt;
  const GumboVector& attrs = node_->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (text::iequals_ascii(a->name, name)) return std::string_view(a->value);
  }
  return std::nullopt;
}

Element Element::parent() const {
  // The parent of the root element is gumbo's document node, which is not an element, so the climb
  // ends here with an empty Element.
  if (!node_ || !node_->parent || !detail::is_element(node_->parent)) return Element();
  return Element(node_->parent);
}

// ---- Document ----

namespace {

// gumbo's allocations during one parse. gumbo does not check for a failed
// allocation, so running out of memory would crash inside it; here a
// failure throws std::bad_alloc instead (gumbo keeps unwind tables, and it
// holds no locks or other state outside its own allocations), and every
// block still held is freed through this list, since gumbo gets no chance
// to free them itself.
class ParseArena {
 public:
  // A circular list with head_ as its fixed end, so unlink needs no null checks. Blocks point back
  // at head_, hence the arena must never change its address; Impl sits on the heap, so moving a
  // Document leaves it in place.
  ParseArena() { head_.prev = head_.next = &head_; }
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  // Frees what gumbo has not freed (after a failed parse).
  void release_all() {
    while (head_.next != &head_) {
      Header* h = head_.next;
      unlink(h);
      std::free(h);
    }
  }

  static void* allocate(void* arena, std::size_t size) {
    auto* self = static_cast<ParseArena*>(arena);
    // Each block is a Header followed by the bytes gumbo asked for. gumbo gets the address after
    // the Header, and deallocate steps back by one Header to find the links.
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h) throw std::bad_alloc();
    h->next = self->head_.next;
    h->prev = &self->head_;
    self->head_.next->prev = h;
    self->head_.next = h;
    return h + 1;
  }

  static void deallocate(void*, void* ptr) {
    if (!ptr) return;
    Header* h = static_cast<Header*>(ptr) - 1;
    unlink(h);
    std::free(h);
  }

 private:
  // Keeps the block after it aligned as malloc's blocks are.
  struct alignas(alignof(std::max_align_t)) Header {
    Header* prev;
    Header* next;
  };
  static void unlink(Header* h) {
    h->prev->next = h->next;
    h->next->prev = h->prev;
  }
  Header head_;
};

}  // namespace

struct Document::Impl {
  std::string source;  // gumbo's original_tag pieces point into it
  ParseArena arena;
  GumboOptions options = kGumboDefaultOptions;
  GumboOutput* output = nullptr;

  // The output must be destroyed with the same options, since they name the deallocator and arena.
  // This body runs before the members are destroyed, so the arena and source are still alive.
  ~Impl() {
    if (output) gumbo_destroy_output(&options, output);
    arena.release_all();
  }
};

Document::Document(std::string_view html) : impl_(std::make_unique<Impl>()) {
  // Taken before the cut, so that the error states the size the caller passed.
  const std::size_t input_bytes = html.size();
  html = text::cut_at_byte_limit(html, kMaxDocumentBytes);
  try {
    // A returned text replaces the input; otherwise the input is copied as it is. Either way gumbo
    // parses Impl's own string, which must not change afterwards.
    if (auto bounded = detail::bound_markup(html, kMaxNestingDepth, kMaxAttributes)) {
      impl_->source = std::move(*bounded);
    } else {
      impl_->source.assign(html);
    }
    // Parse errors are of no use here; recording them costs time and memory.
    impl_->options.max_errors = 0;
    impl_->options.allocator = &ParseArena::allocate;
    impl_->options.deallocator = &ParseArena::deallocate;
    impl_->options.userdata = &impl_->arena;
    impl_->output = gumbo_parse_with_options(&impl_->options, impl_->source.data(),
                                             impl_->source.size());
  } catch (const std::bad_alloc&) {
    // `output` is still null when the parse throws, so ~Impl will not hand a half-built tree to
    // gumbo. If copying the text failed, the list is empty and this does nothing.
    impl_->arena.release_all();
    throw Error("not enough memory to parse an HTML document of " + std::to_string(input_bytes) +
                " bytes");
  }
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Element Document::root() const { return Element(impl_->output->root); }

Element Document::body() const { return find_child(impl_->output->root, GUMBO_TAG_BODY); }

std::optional<Element> Document::select_first(const Selector& selector) const {
  Element r = root();
  if (selector.matches(r)) return r;
  // The qualified name is needed, as the member select_first hides the free function.
  return velka::html::select_first(r, selector);
}

std::vector<Element> Document::select_all(const Selector& selector) const {
  Element r = root();
  std::vector<Element> below = velka::html::select_all(r, selector);
  if (!selector.matches(r)) return below;
  std::vector<Element> all;
  all.reserve(below.size() + 1);
  // The root precedes its descendants, which keeps the result in document order.
  all.push_back(r);
  all.insert(all.end(), below.begin(), below.end());
  return all;
}

// ---- walks ----

void walk(Element root, TreeVisitor& visitor) {
  // For <p>a<b>c</b></p> the calls are enter p, text a, enter b, text c, leave b, leave p. Nodes
  // that are neither text nor element are skipped.
  if (!root) return;
  struct Frame {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Frame> stack;
  visitor.enter(root);
  stack.push_back({root.node(), 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector* kids = detail::children_of(top.node);
    if (!kids || top.next >= kids->length) {
      visitor.leave(Element(top.node));
      stack.pop_back();
      continue;
    }
    // `next` must advance before the push_back below, which may move the frames and leave `top`
    // dangling.
    auto* child = static_cast<const GumboNode*>(kids->data[top.next++]);
    if (detail::is_text(child)) {
      visitor.text(child->v.text.text);
    } else if (detail::is_element(child)) {
      visitor.enter(Element(child));
      stack.push_back({child, 0});
    }
  }
}

namespace {

// Keeps a reference to the callback, so it must not outlive the for_each_text call that makes it.
class TextCollector : public TreeVisitor {
 public:
  explicit TextCollector(const std::function<void(std::string_view)>& fn) : fn_(fn) {}
  void text(std::string_view t) override { fn_(t); }

 private:
  const std::function<void(std::string_view)>& fn_;
};

}  // namespace

void for_each_text(Element element, const std::function<void(std::string_view)>& fn) {
  TextCollector collector(fn);
  walk(element, collector);
}

std::vector<std::string_view> text_nodes(Element element) {
  // The views point into the parsed tree and are valid only while it lives.
  std::vector<std::string_view> out;
  for_each_text(element, [&](std::string_view t) { out.push_back(t); });
  return out;
}

std::string text_content(Element element, std::string_view separator) {
  std::string out;
  // A flag rather than out.empty(), so that an empty first text is still followed by the
  // separator. Texts "a" and "b" with "-" give "a-b".
  bool first = true;
  for_each_text(element, [&](std::string_view t) {
    if (!first) out.append(separator);
    first = false;
    out.append(t);
  });
  return out;
}

}  // namespace velka::html
