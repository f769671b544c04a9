/*
 * Compiles selector text into lists of compounds and matches them against gumbo nodes. A
 * recursive-descent parser runs once, in the Selector constructor; matching only reads its result.
 * Searches share one subtree walk that keeps its own stack and asks a callback whether to go on.
 * Selectors without combinators are tested on each element alone, while the others hand bit sets
 * down from parent to child, so ancestors are not visited again for every element.
 */
#include "shared/html/selector.h"

#include <gumbo.h>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/html/gumbo_access.h"

namespace velka::html {
namespace {

// Complex selectors are matched with one bit per compound; see match_step.
constexpr std::size_t kMaxCompounds = 32;

// Bytes from 0x80 up are accepted so that UTF-8 names pass through whole. A name may also begin
// with a digit, which is looser than CSS.
bool is_name_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return text::is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || u >= 0x80;
}

// All methods share the cursor i_: each starts reading at it and leaves it just past what it
// consumed. Errors leave through fail(), which throws.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Each comma must be followed by another selector, so empty text, "a,,b" and a trailing comma
  // all throw from compound().
  std::vector<Selector::Complex> parse() {
    std::vector<Selector::Complex> list;
    while (true) {
      skip_space();
      list.push_back(complex());
      skip_space();
      if (at_end()) break;
      if (s_[i_] != ',') fail("unexpected character");
      ++i_;
    }
    return list;
  }

 private:
  [[noreturn]] void fail(const char* why) const {
    throw Error("invalid CSS selector \"" + std::string(s_) + "\": " + why + " at offset " +
                std::to_string(i_));
  }
  bool at_end() const { return i_ >= s_.size(); }
  void skip_space() {
    while (!at_end() && text::is_html_space(s_[i_])) ++i_;
  }

  // A backslash takes the next byte literally, so "a\.b" gives the name "a.b"; hexadecimal escapes
  // are not decoded. A lone backslash at the end of the text stops the name.
  std::string name() {
    std::string out;
    while (!at_end()) {
      char c = s_[i_];
      if (c == '\\' && i_ + 1 < s_.size()) {
        out += s_[i_ + 1];
        i_ += 2;
      } else if (is_name_char(c)) {
        out += c;
        ++i_;
      } else {
        break;
      }
    }
    if (out.empty()) fail("name expected");
    return out;
  }

  static std::string lowered(std::string s) {
    for (char& c : s) c = text::ascii_lower(c);
    return s;
  }

  Selector::Complex complex() {
    Selector::Complex compounds;
    bool child = false;
    while (true) {
      Selector::Compound c = compound();
      c.child_of_previous = child;
      compounds.push_back(std::move(c));
      // match_step uses bits 1 to 32 for up to 32 compounds, which fits its 64-bit sets; a much
      // larger limit would shift past their width.
      if (compounds.size() > kMaxCompounds) fail("too many compound selectors");
      // Remembered to tell a blank, which is the descendant combinator, from no separator at all:
      // "a b" goes on, whereas "a:hover" stops at the colon with an error.
      std::size_t before = i_;
      skip_space();
      if (at_end() || s_[i_] == ',') return compounds;
      child = false;
      if (s_[i_] == '>') {
        // The flag is stored on the compound read next, the right-hand side of the '>'.
        child = true;
        ++i_;
        skip_space();
      } else if (i_ == before) {
        fail("unsupported selector syntax");
      }
    }
  }

  // A type or '*' may come first only; after it classes, ids and attribute tests follow in any
  // order. '*' leaves the tag empty, which matches every element.
  Selector::Compound compound() {
    Selector::Compound c;
    bool any = false;
    if (!at_end() && s_[i_] == '*') {
      ++i_;
      any = true;
    } else if (!at_end() && is_name_char(s_[i_])) {
      c.tag = lowered(name());
      any = true;
    }
    while (!at_end()) {
      char ch = s_[i_];
      if (ch == '.') {
        ++i_;
        c.classes.push_back(name());
      } else if (ch == '#') {
        ++i_;
        c.ids.push_back(name());
      } else if (ch == '[') {
        ++i_;
        c.attributes.push_back(attribute());
      } else {
        break;
      }
      any = true;
    }
    if (!any) fail(at_end() ? "selector expected" : "unsupported selector syntax");
    return c;
  }

  // A bare value follows the rules of name(), so one with a slash or a blank in it must be quoted.
  // A bare value cannot be empty, but a quoted one can.
  std::string value() {
    if (at_end()) fail("value expected");
    char q = s_[i_];
    if (q != '"' && q != '\'') return name();
    ++i_;
    std::string out;
    while (!at_end() && s_[i_] != q) {
      // Steps over the backslash and keeps the byte after it, which lets a string contain its own
      // quote character.
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
      out += s_[i_++];
    }
    if (at_end()) fail("unterminated string");
    ++i_;
    return out;
  }

  // Starts just after the '[' and consumes the ']'. Without an operator the test keeps kExists and
  // an empty value.
  Selector::AttributeTest attribute() {
    using Op = Selector::AttributeTest::Op;
    Selector::AttributeTest t;
    skip_space();
    t.name = lowered(name());
    skip_space();
    if (at_end()) fail("']' expected");
    if (s_[i_] != ']') {
      static const struct {
        char lead;
        Op op;
      } ops[] = {{'~', Op::kIncludes}, {'|', Op::kDashMatch}, {'^', Op::kPrefix},
                 {'$', Op::kSuffix}, {'*', Op::kSubstring}};
      if (s_[i_] == '=') {
        t.op = Op::kEquals;
        ++i_;
      } else {
        bool found = false;
        for (const auto& o : ops) {
          // Both characters are required, so "[a~b]" is an error.
          if (s_[i_] == o.lead && i_ + 1 < s_.size() && s_[i_ + 1] == '=') {
            t.op = o.op;
            i_ += 2;
            found = true;
            break;
          }
        }
        if (!found) fail("attribute operator expected");
      }
      skip_space();
      t.value = value();
      skip_space();
      // The flag needs no blank after a quoted value, but a bare value takes the letter in: [a=bi]
      // looks for "bi". An 's' asks for the case-sensitive comparison that is the default anyway.
      if (!at_end() && (s_[i_] == 'i' || s_[i_] == 'I' || s_[i_] == 's' || s_[i_] == 'S')) {
        t.ignore_case = (s_[i_] == 'i' || s_[i_] == 'I');
        ++i_;
        skip_space();
      }
    }
    if (at_end() || s_[i_] != ']') fail("']' expected");
    ++i_;
    return t;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

bool value_equals(std::string_view a, std::string_view b, bool ignore_case) {
  return ignore_case ? text::iequals_ascii(a, b) : a == b;
}

// Compares whole blank-separated tokens: "btn btn-lg" has the token "btn" but not "bt".
bool has_token(std::string_view list, std::string_view token, bool ignore_case) {
  if (token.empty()) return false;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && text::is_html_space(list[i])) ++i;
    std::size_t start = i;
    while (i < list.size() && !text::is_html_space(list[i])) ++i;
    if (i > start && value_equals(list.substr(start, i - start), token, ignore_case)) return true;
  }
  return false;
}

bool attribute_matches(const Selector::AttributeTest& t, std::string_view v) {
  using Op = Selector::AttributeTest::Op;
  const std::string& want = t.value;
  auto eq = [&](std::string_view a) { return value_equals(a, want, t.ignore_case); };
  switch (t.op) {
    case Op::kExists: return true;
    case Op::kEquals: return eq(v);
    case Op::kIncludes: return has_token(v, want, t.ignore_case);
    case Op::kDashMatch:
      // "en" matches "en" and "en-US" but not "english". The size test comes first because it
      // makes the index valid.
      return eq(v) || (v.size() > want.size() && v[want.size()] == '-' && eq(v.substr(0, want.size())));
    // An empty wanted value matches nothing here and in the two cases below; without that test the
    // zero-length comparison would succeed on every value.
    case Op::kPrefix: return !want.empty() && v.size() >= want.size() && eq(v.substr(0, want.size()));
    case Op::kSuffix:
      return !want.empty() && v.size() >= want.size() && eq(v.substr(v.size() - want.size()));
    case Op::kSubstring: {
      if (want.empty() || v.size() < want.size()) return false;
      // For a value of 5 bytes and a wanted one of 2, i runs from 0 to 3. Adding on the left
      // avoids an unsigned subtraction.
      for (std::size_t i = 0; i + want.size() <= v.size(); ++i) {
        if (eq(v.substr(i, want.size()))) return true;
      }
      return false;
    }
  }
  return false;
}

// Every part of the compound must hold, and the first that fails ends the test. `n` must be an
// element node, since its tag name and attributes are read without a check.
bool compound_matches(const Selector::Compound& c, const GumboNode* n) {
  if (!c.tag.empty() && !text::iequals_ascii(detail::raw_tag_name(n), c.tag)) return false;
  Element e(n);
  for (const std::string& id : c.ids) {
    auto v = e.attribute("id");
    if (!v || *v != id) return false;
  }
  if (!c.classes.empty()) {
    auto v = e.attribute("class");
    if (!v) return false;
    for (const std::string& cls : c.classes) {
      if (!has_token(*v, cls, false)) return false;
    }
  }
  for (const Selector::AttributeTest& t : c.attributes) {
    auto v = e.attribute(t.name);
    if (!v || !attribute_matches(t, *v)) return false;
  }
  return true;
}

// Per complex selector of m compounds, two bit sets per element: bit k of
// `exact` says compounds 0..k-1 match along the path with compound k-1 on
// this element; `any` is exact of this element or of any ancestor. So an
// element matches when bit m of its exact set is on, and each element's sets
// follow from its parent's in O(m), whatever the depth.
struct Bits {
  std::uint64_t exact = 0;
  std::uint64_t any = 0;
};

// For "div > p", a div under a parent with empty sets gets exact = any = 2 (bit 1). A p directly
// in it finds bit 1 in parent.exact and sets bit 2, the match. With a span between, the span has
// exact 0 and any 2, so the p fails, though "div p" would still match through `any`.
Bits match_step(const Selector::Complex& cx, const GumboNode* n, Bits parent) {
  Bits out;
  for (std::size_t k = 0; k < cx.size(); ++k) {
    const Selector::Compound& c = cx[k];
    // Bit 0 is never set, so the first compound needs its own case; it may match at any element.
    bool reachable = k == 0 || ((c.child_of_previous ? parent.exact : parent.any) >> k & 1u);
    if (reachable && compound_matches(c, n)) out.exact |= std::uint64_t{1} << (k + 1);
  }
  out.any = out.exact | parent.any;
  return out;
}

bool is_simple(const std::vector<Selector::Complex>& alts) {
  for (const auto& cx : alts) {
    if (cx.size() != 1) return false;
  }
  return true;
}

// The bit sets of `element` itself, computed from the top of the tree.
std::vector<Bits> bits_of(const std::vector<Selector::Complex>& alts, const GumboNode* element) {
  std::vector<const GumboNode*> chain;
  // Collects the element and its ancestors from the bottom up and ends at the document node, which
  // is not an element.
  for (const GumboNode* n = element; n && detail::is_element(n); n = n->parent) chain.push_back(n);
  std::vector<Bits> bits(alts.size());
  // Runs backwards, from the topmost element down, because each step needs the parent's bits; the
  // top starts from empty sets.
  for (std::size_t i = chain.size(); i-- > 0;) {
    for (std::size_t a = 0; a < alts.size(); ++a) bits[a] = match_step(alts[a], chain[i], bits[a]);
  }
  return bits;
}

// Visits the elements below `root` in document order; stops when `fn`
// returns false.
template <typename Fn>
void for_each_match(Element root, const Selector& selector, Fn fn) {
  if (!root) return;
  const auto& alts = selector.alternatives();
  const std::size_t g = alts.size();
  const bool simple = is_simple(alts);
  // One open element of the walk; `next` is the index of the child to visit when control returns
  // to it.
  struct Frame {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Frame> stack{{root.node(), 0}};
  // levels[d * g + a]: the bit sets of the element of stack[d].
  std::vector<Bits> levels;
  // Seeding with the bits of root lets compounds match at or above it: "body p" searched from a
  // div still finds the p elements inside that div.
  if (!simple) levels = bits_of(alts, root.node());
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector* kids = detail::children_of(top.node);
    if (!kids || top.next >= kids->length) {
      stack.pop_back();
      // Keeps levels at g entries per frame; otherwise the next sibling would read the bits of a
      // finished element as its parent's.
      if (!simple) levels.resize(stack.size() * g);
      continue;
    }
    // `next` is advanced here because the push_back at the end of the loop may reallocate the
    // stack and leave `top` dangling.
    auto* child = static_cast<const GumboNode*>(kids->data[top.next++]);
    if (!detail::is_element(child)) continue;
    bool hit = false;
    if (simple) {
      for (const auto& cx : alts) hit = hit || compound_matches(cx[0], child);
    } else {
      // Start of the parent's entries: with g = 2 and three frames they are levels[4] and
      // levels[5].
      std::size_t base = (stack.size() - 1) * g;
      for (std::size_t a = 0; a < g; ++a) {
        Bits b = match_step(alts[a], child, levels[base + a]);
        hit = hit || (b.exact >> alts[a].size() & 1u);
        // Stored for each alternative even after a hit, since the descendants need all of them.
        levels.push_back(b);
      }
    }
    // Reporting the child before its own children are walked gives document order.
    if (hit && !fn(Element(child))) return;
    stack.push_back({child, 0});
  }
}

}  // namespace

Selector::Selector(std::string_view text) : text_(text) {
  alternatives_ = Parser(text).parse();
}

// Looks at the element alone when there are no combinators; otherwise it recomputes the bits of
// the whole ancestor chain on each call. For many elements of one tree select_all is cheaper, as
// it reuses them.
bool Selector::matches(Element element) const {
  if (!element || !detail::is_element(element.node())) return false;
  if (is_simple(alternatives_)) {
    for (const auto& cx : alternatives_) {
      if (compound_matches(cx[0], element.node())) return true;
    }
    return false;
  }
  std::vector<Bits> bits = bits_of(alternatives_, element.node());
  for (std::size_t a = 0; a < alternatives_.size(); ++a) {
    if (bits[a].exact >> alternatives_[a].size() & 1u) return true;
  }
  return false;
}

std::optional<Element> select_first(Element root, const Selector& selector) {
  std::optional<Element> found;
  for_each_match(root, selector, [&](Element e) {
    found = e;
    return false;
  });
  return found;
}

std::vector<Element> select_all(Element root, const Selector& selector) {
  std::vector<Element> out;
  // An element that matches several alternatives of the list is reported once, because the walk
  // merges them into a single hit.
  for_each_match(root, selector, [&](Element e) {
    out.push_back(e);
    return true;
  });
  return out;
}

}  // namespace velka::html
