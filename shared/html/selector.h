#pragma once
// CSS selectors on the gumbo tree, compiled once from text.
//
// Supported: selector lists ("a, b"); type and universal selectors; ".class";
// "#id"; attribute selectors [attr], [attr=v], [attr~=v], [attr|=v],
// [attr^=v], [attr$=v], [attr*=v] with bare or quoted values and an optional
// " i" flag for ASCII-case-insensitive values; compound selectors
// ("div.a.b[role=main]"); the descendant (blank) and child (">")
// combinators. Type and attribute names match without regard to ASCII case;
// classes, ids and values match exactly.
//
// Matching cost: select_all and select_first walk the subtree once, with work
// per element proportional to the number of compound selectors, whatever the
// tree depth. Selector::matches is O(1) for selectors without combinators and
// walks the ancestors otherwise.
//
// A Selector is immutable after construction and may be shared by threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/html/document.h"

namespace velka::html {

class Selector {
 public:
  // Throws velka::Error naming the selector text when it does not parse or
  // uses something unsupported (pseudo-classes, "+", "~").
  explicit Selector(std::string_view text);

  // True when `element` matches any selector of the list (its ancestors are
  // taken into account for combinators).
  bool matches(Element element) const;

  const std::string& text() const { return text_; }

  struct AttributeTest {
    enum class Op { kExists, kEquals, kIncludes, kDashMatch, kPrefix, kSuffix, kSubstring };
    std::string name;  // lower case
    Op op = Op::kExists;
    std::string value;
    bool ignore_case = false;
  };
  struct Compound {
    std::string tag;  // lower case; empty for "*" or no type
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;
    bool child_of_previous = false;  // combinator before this compound is ">"
  };
  // One complex selector: compounds from left to right.
  using Complex = std::vector<Compound>;

  const std::vector<Complex>& alternatives() const { return alternatives_; }

 private:
  std::string text_;
  std::vector<Complex> alternatives_;
};

// The first element below `root` (root itself excluded) matching `selector`,
// in document order.
std::optional<Element> select_first(Element root, const Selector& selector);
// Every element below `root` (root itself excluded) matching `selector`, in
// document order.
std::vector<Element> select_all(Element root, const Selector& selector);

}  // namespace velka::html
