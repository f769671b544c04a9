/*
 * Scans the markup once from left to right while modelling which elements gumbo would hold open,
 * and notes the byte ranges to leave out. The main loop reads each tag, lets a start tag or end
 * tag handler update two lists (open elements, and closed formatting elements gumbo would reopen),
 * and splices the output together at the end. The summed sizes of both lists are the depth
 * estimate compared with the limit. Names and attribute texts are views into the input, so the
 * input must outlive the scan.
 */
#include "shared/html/markup_guard.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "shared/core/text.h"

namespace velka::html::detail {
namespace {

using text::iequals_ascii;
using text::is_html_space;

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (iequals_ascii(name, n)) return true;
  }
  return false;
}

// These take no children, so start_tag returns before pushing them; on the stack they would stay
// open, with no end tag to pop them.
bool is_void(std::string_view n) {
  return is_one_of(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                       "image", "img", "input", "keygen", "link", "meta", "param", "source",
                       "track", "wbr", "menuitem"});
}
// A '<' inside these is text, so run() jumps to the matching end tag instead of reading tags
// there.
bool is_raw_text(std::string_view n) {
  return is_one_of(n, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                       "noframes"});
}
// When one of these is closed by some other tag, gumbo opens it again later, so pop_to moves it to
// dormant_ and it goes on counting towards the depth.
bool is_formatting(std::string_view n) {
  return is_one_of(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                       "strike", "strong", "tt", "u"});
}
// Formatting elements left unclosed inside one of these are not reopened outside it, so closing it
// drops the dormant entries added since it was pushed.
bool is_marker(std::string_view n) {
  return is_one_of(n, {"td", "th", "caption", "applet", "object", "marquee", "template"});
}
// Start tags that leave foreign (svg/math) content.
bool breaks_out_of_foreign(std::string_view n) {
  return is_one_of(n, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div",
                       "dl", "dt", "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head",
                       "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p",
                       "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                       "table", "tt", "u", "ul", "var", "font"});
}
// Foreign elements whose children are parsed as HTML again.
bool is_integration_point(std::string_view n) {
  return is_one_of(n, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext",
                       "annotation-xml"});
}
bool closes_paragraph(std::string_view n) {
  return is_one_of(n, {"address", "article", "aside", "blockquote", "center", "details",
                       "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure",
                       "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p",
                       "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
                       "listing", "form", "table", "li", "dd", "dt"});
}

// An element on the modelled stack. children_foreign tells whether its children are read by
// svg/math rules; dormant_at_push is the size of dormant_ when it was pushed, to which closing a
// marker element cuts that list back.
struct Open {
  std::string_view name;
  std::string_view attrs;
  bool children_foreign = false;
  std::size_t dormant_at_push = 0;
};

// A formatting element that is closed but due to be reopened; each entry counts as one level of
// depth.
struct Dormant {
  std::string_view name;
  std::string_view attrs;
};

// One start or end tag as gumbo's tokenizer would read it.
struct Tag {
  std::string_view name;
  std::string_view attrs;  // raw attribute text
  std::size_t end = 0;     // offset after '>' (or the input's end)
  bool self_closing = false;
  bool complete = false;  // false when the input ends inside the tag
  // Half-open range from the first excess attribute to the end of the last one; both stay 0 when
  // the tag is within the limit.
  std::size_t cut_begin = 0, cut_end = 0;  // attributes past the limit
};

class Guard {
 public:
  Guard(std::string_view s, std::size_t max_depth, std::size_t max_attrs)
      : s_(s), max_depth_(max_depth), max_attrs_(max_attrs) {}

  std::optional<std::string> run();

 private:
  // Returns the offset just past `what`, or the input's end when it does not occur, so that an
  // unterminated construct swallows the rest.
  std::size_t skip_to(std::size_t from, std::string_view what) const {
    std::size_t at = s_.find(what, from);
    return at == std::string_view::npos ? s_.size() : at + what.size();
  }
  Tag read_tag(std::size_t pos, bool end_tag) const;
  std::size_t skip_raw_text(std::size_t from, std::string_view name) const;
  void start_tag(std::size_t pos, const Tag& tag);
  void end_tag(const Tag& tag);
  void pop_to(std::size_t new_size);
  bool in_foreign() const { return !stack_.empty() && stack_.back().children_foreign; }
  // Index of the nearest open element named `name`, searching down to (not
  // past) an element named in `boundary`; npos when none.
  std::size_t find_open(std::string_view name, std::initializer_list<std::string_view> boundary,
                        std::string_view name2 = {}) const;

  std::string_view s_;
  std::size_t max_depth_, max_attrs_;
  std::vector<Open> stack_;
  std::vector<Dormant> dormant_;
  // Half-open [begin, end) offsets into s_, in the order found; run() sorts them before use.
  std::vector<std::pair<std::size_t, std::size_t>> cuts_;
};

// Expects `pos` at the '<' with a letter after it (or after "</"). Each pass of the loop consumes
// a blank, a slash or one whole attribute, so a '>' inside a quoted value does not end the tag.
Tag Guard::read_tag(std::size_t pos, bool end_tag) const {
  Tag tag;
  std::size_t i = pos + (end_tag ? 2 : 1);
  std::size_t name_start = i;
  while (i < s_.size() && !is_html_space(s_[i]) && s_[i] != '/' && s_[i] != '>') ++i;
  tag.name = s_.substr(name_start, i - name_start);
  std::size_t attrs_start = i;
  std::size_t count = 0;
  while (i < s_.size()) {
    char c = s_[i];
    if (is_html_space(c)) { ++i; continue; }
    if (c == '/') {
      if (i + 1 < s_.size() && s_[i + 1] == '>') {
        tag.self_closing = true;
        tag.attrs = s_.substr(attrs_start, i - attrs_start);
        tag.end = i + 2;
        tag.complete = true;
        return tag;
      }
      ++i;
      continue;
    }
    if (c == '>') {
      tag.attrs = s_.substr(attrs_start, i - attrs_start);
      tag.end = i + 1;
      tag.complete = true;
      return tag;
    }
    // An attribute: name (a leading '=' belongs to it), then an optional value.
    std::size_t attr_start = i;
    // The first character is taken whatever it is, which makes a leading '=' part of the name and
    // guarantees progress.
    ++i;
    while (i < s_.size() && !is_html_space(s_[i]) && s_[i] != '/' && s_[i] != '>' && s_[i] != '=') ++i;
    // j looks ahead for '=' across blanks, and i follows only if one is found: in "a b" the b then
    // starts an attribute of its own, while "a = b" is one attribute.
    std::size_t j = i;
    while (j < s_.size() && is_html_space(s_[j])) ++j;
    if (j < s_.size() && s_[j] == '=') {
      ++j;
      while (j < s_.size() && is_html_space(s_[j])) ++j;
      if (j < s_.size() && (s_[j] == '"' || s_[j] == '\'')) {
        // An unclosed quote runs to the end of the input, which leaves the tag incomplete.
        std::size_t close = s_.find(s_[j], j + 1);
        j = close == std::string_view::npos ? s_.size() : close + 1;
      } else {
        while (j < s_.size() && !is_html_space(s_[j]) && s_[j] != '>') ++j;
      }
      i = j;
    }
    ++count;
    // With a limit of 256, attribute 257 sets cut_begin and it and each later one move cut_end, so
    // the first 256 and the closing '>' stay.
    if (count == max_attrs_ + 1) tag.cut_begin = attr_start;
    if (count > max_attrs_) tag.cut_end = i;
  }
  tag.end = s_.size();
  return tag;
}

std::size_t Guard::skip_raw_text(std::size_t from, std::string_view name) const {
  // The first "</name" followed by a tag-name end ends the element; gumbo
  // never ends it earlier, so no markup it parses is skipped here.
  std::size_t i = from;
  while (true) {
    std::size_t lt = s_.find("</", i);
    if (lt == std::string_view::npos) return s_.size();
    std::size_t after = lt + 2 + name.size();
    // The character after the name matters: "</scripts>" does not end a script element.
    if (after <= s_.size() && iequals_ascii(s_.substr(lt + 2, name.size()), name) &&
        (after == s_.size() || is_html_space(s_[after]) || s_[after] == '/' || s_[after] == '>')) {
      // Returns the offset of the "</" itself, so run() reads the end tag like any other.
      return lt;
    }
    i = lt + 2;
  }
}

std::size_t Guard::find_open(std::string_view name, std::initializer_list<std::string_view> boundary,
                             std::string_view name2) const {
  for (std::size_t k = stack_.size(); k-- > 0;) {
    // The name is compared before the boundary. With li, ul on the stack, a new li stops at the ul
    // and leaves the outer li open.
    if (iequals_ascii(stack_[k].name, name) ||
        (!name2.empty() && iequals_ascii(stack_[k].name, name2))) {
      return k;
    }
    if (is_one_of(stack_[k].name, boundary)) break;
  }
  return std::string_view::npos;
}

// Closes elements from the top down until `new_size` remain, as when another tag forces them shut;
// formatting elements closed this way become dormant.
void Guard::pop_to(std::size_t new_size) {
  while (stack_.size() > new_size) {
    const Open& top = stack_.back();
    if (is_marker(top.name)) {
      // The min is needed because dormant_ may have shrunk below the recorded size in the
      // meantime, and resize must not grow it.
      dormant_.resize(std::min(dormant_.size(), top.dormant_at_push));
    } else if (!top.children_foreign && is_formatting(top.name)) {
      // gumbo reopens a formatting element closed by another tag; it stays in
      // its list of active formatting elements, at most three alike.
      std::size_t alike = 0, earliest = dormant_.size();
      for (std::size_t k = dormant_.size(); k-- > 0;) {
        if (iequals_ascii(dormant_[k].name, top.name) && dormant_[k].attrs == top.attrs) {
          ++alike;
          earliest = k;
        }
      }
      // The loop runs downwards, so `earliest` is the oldest of the alike entries; dropping it
      // before the push keeps the count at three.
      if (alike >= 3) dormant_.erase(dormant_.begin() + static_cast<std::ptrdiff_t>(earliest));
      dormant_.push_back({top.name, top.attrs});
    }
    stack_.pop_back();
  }
}

// For "<b><i></b>" the i above the b goes through pop_to and becomes dormant, while the b is
// popped directly and is gone. A later "</i>" finds no open i and removes the dormant one.
void Guard::end_tag(const Tag& tag) {
  std::size_t at = find_open(tag.name, {});
  if (at != std::string_view::npos) {
    // Popping the element itself must not count it as reopened.
    pop_to(at + 1);
    const Open& own = stack_.back();
    if (is_marker(own.name)) dormant_.resize(std::min(dormant_.size(), own.dormant_at_push));
    stack_.pop_back();
    return;
  }
  if (is_formatting(tag.name)) {
    for (std::size_t k = dormant_.size(); k-- > 0;) {
      if (iequals_ascii(dormant_[k].name, tag.name)) {
        dormant_.erase(dormant_.begin() + static_cast<std::ptrdiff_t>(k));
        break;
      }
    }
  }
}

// Applies the closings the new tag implies first and checks the limit afterwards, so a long run of
// li siblings does not add up as depth.
void Guard::start_tag(std::size_t pos, const Tag& tag) {
  std::string_view n = tag.name;
  bool foreign = in_foreign();
  if (foreign && breaks_out_of_foreign(n)) {
    // Unwinds to the nearest element whose children are HTML: with div, svg, g open, a p closes g
    // and svg and continues below the div.
    std::size_t k = stack_.size();
    while (k > 0 && stack_[k - 1].children_foreign) --k;
    pop_to(k);
    foreign = false;
  }
  if (!foreign) {
    if (is_void(n) || is_one_of(n, {"html", "head", "body", "frameset"})) return;
    // The slash counts here and on foreign elements; on other HTML elements it is ignored, so
    // "<div/>" is pushed as an open div.
    if ((iequals_ascii(n, "svg") || iequals_ascii(n, "math")) && tag.self_closing) return;
    if (closes_paragraph(n) && !stack_.empty() && iequals_ascii(stack_.back().name, "p")) {
      pop_to(stack_.size() - 1);
    }
    // Index of an open element that this tag closes implicitly, together with everything above it.
    // The boundaries keep an inner list or table from closing an item of the outer one.
    std::size_t same = std::string_view::npos;
    if (iequals_ascii(n, "li")) same = find_open("li", {"ul", "ol", "menu", "table"});
    else if (is_one_of(n, {"dd", "dt"})) same = find_open("dd", {"dl", "table"}, "dt");
    else if (iequals_ascii(n, "tr")) same = find_open("tr", {"table"});
    else if (is_one_of(n, {"td", "th"})) same = find_open("td", {"tr", "table"}, "th");
    else if (is_one_of(n, {"option", "a", "nobr", "button"})) {
      same = find_open(n, {});
    }
    if (same != std::string_view::npos) pop_to(same);
  } else if (tag.self_closing) {
    return;
  }
  // With a limit of 512, 500 open and 12 dormant elements are enough to cut the next tag. It is
  // not pushed, so the stack keeps describing the markup that remains; its end tag stays in the
  // output and is handled like any other.
  if (stack_.size() + dormant_.size() >= max_depth_) {
    cuts_.emplace_back(pos, tag.end);
    return;
  }
  // Inside svg the children stay foreign until an integration point: svg gives true, a
  // foreignObject in it false, and a div in that false again.
  bool children_foreign = foreign ? !is_integration_point(n)
                                  : (iequals_ascii(n, "svg") || iequals_ascii(n, "math"));
  stack_.push_back({n, tag.attrs, children_foreign, dormant_.size()});
}

std::optional<std::string> Guard::run() {
  std::size_t i = 0;
  const std::size_t n = s_.size();
  while (i < n) {
    const void* hit = std::memchr(s_.data() + i, '<', n - i);
    if (!hit) break;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data());
    if (i + 1 >= n) break;
    char c = s_[i + 1];
    if (c == '!') {
      // The search starts at the two opening dashes, so "<!-->" is already a complete comment.
      // CDATA is recognised in foreign content alone; elsewhere such a section ends at the first
      // '>'.
      if (s_.compare(i, 4, "<!--") == 0) i = skip_to(i + 2, "-->");
      else if (in_foreign() && s_.compare(i, 9, "<![CDATA[") == 0) i = skip_to(i + 9, "]]>");
      else i = skip_to(i + 2, ">");
    } else if (c == '?') {
      i = skip_to(i + 2, ">");
    } else if (c == '/') {
      if (i + 2 < n && text::is_ascii_alpha(s_[i + 2])) {
        Tag tag = read_tag(i, true);
        end_tag(tag);
        i = tag.end;
      } else {
        // "</" without a letter after it is a bogus comment that lasts to the next '>'.
        i = skip_to(i + 2, ">");
      }
    } else if (text::is_ascii_alpha(c)) {
      Tag tag = read_tag(i, false);
      // Recorded before the completeness check, so excess attributes of a tag that the input
      // breaks off are cut as well.
      if (tag.cut_end > tag.cut_begin) cuts_.emplace_back(tag.cut_begin, tag.cut_end);
      if (!tag.complete) break;
      start_tag(i, tag);
      i = tag.end;
      // After plaintext everything is text and no end tag exists, so the scan is over.
      if (!in_foreign() && iequals_ascii(tag.name, "plaintext")) break;
      // Comparing the data pointers shows whether this very tag was pushed. If start_tag cut it,
      // gumbo will not see it, and what follows must be scanned as ordinary markup.
      if (!in_foreign() && is_raw_text(tag.name) &&
          (stack_.empty() || stack_.back().name.data() == tag.name.data())) {
        if (!stack_.empty()) stack_.pop_back();
        i = skip_raw_text(i, tag.name);
      }
    } else {
      // A '<' before any other character is text, as in "a < b".
      ++i;
    }
  }
  if (cuts_.empty()) return std::nullopt;
  // An attribute cut is recorded before the cut of its whole tag. For a tag at 100 to 5000 with
  // attributes cut at 3000 to 4999, sorting puts (100, 5000) first, and the inner range is then
  // skipped because 3000 lies before `from`.
  std::sort(cuts_.begin(), cuts_.end());
  std::string out;
  out.reserve(n);
  std::size_t from = 0;
  for (const auto& [b, e] : cuts_) {
    if (b < from) continue;
    out.append(s_.substr(from, b - from));
    from = e;
  }
  out.append(s_.substr(std::min(from, n)));
  return out;
}

}  // namespace

std::optional<std::string> bound_markup(std::string_view html, std::size_t max_depth,
                                        std::size_t max_attributes) {
  return Guard(html, max_depth, max_attributes).run();
}

}  // namespace velka::html::detail
