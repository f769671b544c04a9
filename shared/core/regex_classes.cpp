// The pattern rewrite behind Regex::kUnicodeClasses.
//
// PCRE2 10.42 with UCP takes \w as letters, numbers and the underscore, so a
// combining mark ends a word ("Jose" + U+0301 is two words to \b), and \s
// also takes U+180E. Unicode's definitions: a word character is Alphabetic,
// a mark, a decimal digit, a connector punctuation or a joiner; white space
// is the White_Space property. The rewrite spells those out with the
// engine's own property tables.
#include <string>
#include <string_view>

#include "shared/core/regex.h"

namespace velka {

namespace {

constexpr std::string_view kWordMembers = R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control})";
constexpr std::string_view kSpace = R"(\p{White_Space})";
constexpr std::string_view kNotSpace = R"(\P{White_Space})";

std::string word_class(bool negated) {
  return std::string(negated ? "[^" : "[") + std::string(kWordMembers) + "]";
}

std::string word_boundary(bool at_boundary) {
  const std::string w = word_class(false);
  // \b: a word character on exactly one side; \B: on both or on neither.
  return at_boundary ? "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))"
                     : "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
}

// Copies `\Q...\E` (or to the end) from `i`, which is at the backslash.
std::size_t copy_quoted(std::string_view p, std::size_t i, std::string& out) {
  const std::size_t end = p.find("\\E", i + 2);
  const std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
  out.append(p.substr(i, stop - i));
  return stop;
}

// Rewrites the character class that starts at `i` (at its "["); returns
// the position after its "]".
std::size_t rewrite_class(std::string_view p, std::size_t i, std::string& out) {
  std::size_t k = i + 1;
  const bool negated = k < p.size() && p[k] == '^';
  if (negated) ++k;
  std::string members;
  bool not_word = false;
  // A "]" right at the start is a member, not the end.
  if (k < p.size() && p[k] == ']') members += p[k++];
  while (k < p.size() && p[k] != ']') {
    if (p[k] == '\\' && k + 1 < p.size()) {
      const char e = p[k + 1];
      if (e == 'w') {
        members += kWordMembers;
      } else if (e == 'W') {
        not_word = true;
      } else if (e == 's') {
        members += kSpace;
      } else if (e == 'S') {
        members += kNotSpace;
      } else if (e == 'Q') {
        k = copy_quoted(p, k, members);
        continue;
      } else {
        members.append(p.substr(k, 2));
      }
      k += 2;
    } else if (p[k] == '[' && k + 1 < p.size() && p[k + 1] == ':') {
      const std::size_t end = p.find(":]", k + 2);
      const std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
      members.append(p.substr(k, stop - k));
      k = stop;
    } else {
      members += p[k++];
    }
  }
  if (k == p.size()) {
    // Unterminated: left as written, for the engine to refuse.
    out.append(p.substr(i));
    return p.size();
  }
  const std::size_t after = k + 1;
  if (!not_word) {
    out += negated ? "[^" : "[";
    out += members;
    out += ']';
  } else if (members.empty()) {
    out += word_class(!negated);
  } else if (!negated) {
    // Any member, or any character that is not a word character.
    out += "(?:[" + members + "]|" + word_class(true) + ")";
  } else {
    // A word character that is none of the members.
    out += "(?:(?![" + members + "])" + word_class(false) + ")";
  }
  return after;
}

}  // namespace

std::string Regex::unicode_classes(std::string_view p) {
  std::string out;
  out.reserve(p.size() * 2);
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      switch (e) {
        case 'w': out += word_class(false); break;
        case 'W': out += word_class(true); break;
        case 'b': out += word_boundary(true); break;
        case 'B': out += word_boundary(false); break;
        case 's': out += kSpace; break;
        case 'S': out += kNotSpace; break;
        case 'Q': i = copy_quoted(p, i, out); continue;
        // \cX names a control character; X may be "[" or "\".
        case 'c': out.append(p.substr(i, 3)); i += 3; continue;
        default: out.append(p.substr(i, 2)); break;
      }
      i += 2;
    } else if (c == '[') {
      i = rewrite_class(p, i, out);
    } else if (p.substr(i).starts_with("(?#")) {
      const std::size_t end = p.find(')', i);
      const std::size_t stop = end == std::string_view::npos ? p.size() : end + 1;
      out.append(p.substr(i, stop - i));
      i = stop;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace velka
