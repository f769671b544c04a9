#pragma once
// The one regular-expression wrapper of the program, on PCRE2 with UTF and
// UCP (so \d, \s, \w and \b follow Unicode's general categories; with
// kUnicodeClasses they follow Unicode's definitions exactly), JIT where
// available, DOLLAR_ENDONLY and a match limit. A Regex is compiled once and
// may be used from many threads at once (match data is per call).
//
// Patterns of the program are fixed; compile them once per process:
//   static const Regex re(R"(...)", Regex::kCaseless);
// A bad pattern throws velka::Error; a subject that is not valid UTF-8 or a
// match that hits the limit counts as "no match" (never a crash).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/error.h"
#include "shared/core/text.h"

namespace velka {

struct RegexMatch {
  // Offsets into the subject; groups[0] is the whole match. An unset group
  // has start == npos.
  struct Span {
    std::size_t start = std::string_view::npos;
    std::size_t end = std::string_view::npos;
    bool matched() const { return start != std::string_view::npos; }
  };
  std::string_view subject;
  std::vector<Span> groups;

  std::size_t start() const { return groups[0].start; }
  std::size_t end() const { return groups[0].end; }
  std::string_view str(std::size_t group = 0) const;
  bool matched(std::size_t group) const { return group < groups.size() && groups[group].matched(); }
};

class Regex {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kCaseless = 1u << 0,
    kMultiline = 1u << 1,
    kDotAll = 1u << 2,
    kExtended = 1u << 3,
    // \w, \W, \b and \B take Unicode's word characters (Alphabetic, marks,
    // decimal digits, connector punctuation, joiners), so a combining mark
    // stays inside its word; \s and \S take the White_Space property.
    // Inside a character class \w, \W, \s and \S mean the same. (In an
    // extended pattern, write no "[" or "\" in a # comment.)
    kUnicodeClasses = 1u << 4,
  };

  explicit Regex(std::string_view pattern, unsigned flags = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // True when the pattern matches anywhere in the subject. `subject_checked`
  // as for match_at.
  bool search(std::string_view subject, bool subject_checked = false) const;
  // The first match at or after `from`. `subject_checked` as for match_at.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t from = 0,
                                 bool subject_checked = false) const;
  // Every non-overlapping match, left to right (an empty match advances by
  // one character).
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // Calls `fn` for every match, left to right, without collecting them.
  void for_each(std::string_view subject, const std::function<void(const RegexMatch&)>& fn) const;
  // Replaces every match (the same matches as find_all). In `replacement`,
  // $0..$99, ${n} and ${name} insert groups and $$ a dollar sign (PCRE2's
  // basic substitute syntax; the extended syntax with \u, \U and ${n:+..}
  // is not enabled, so a backslash is literal). A replacement that names a
  // missing group throws velka::Error. An invalid UTF-8 subject or a match
  // that hits the limit leaves the subject unchanged.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  // Replaces every match by what `fn` returns for it.
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const RegexMatch&)>& fn) const;
  // Index of a named group, or -1 (also for a name used by several groups).
  int group_index(std::string_view name) const;

  // The match that starts exactly at `pos` (an anchored attempt: nothing is
  // searched beyond it), whole match only. Lookbehind and \b still see the
  // text before `pos`. For scanners that find candidate positions cheaply
  // themselves. `pos` must be the start of a character (else no match).
  // When `subject_checked` is true the caller vouches that the subject was
  // found valid by is_valid_utf8 (PCRE2 otherwise checks the whole subject
  // on every call).
  std::optional<RegexMatch::Span> match_at(std::string_view subject, std::size_t pos,
                                           bool subject_checked = false) const;

  // A pattern that matches exactly `literal`, with any flags: every ASCII
  // character other than a letter or digit gets a backslash (which always
  // makes such a character stand for itself); other characters are literal.
  static std::string escape(std::string_view literal);

  // True when `text` is well-formed UTF-8 (the subjects the matcher accepts).
  static bool is_valid_utf8(std::string_view text) { return text::is_valid_utf8(text); }

 private:
  // The pattern with the classes of kUnicodeClasses spelled out.
  static std::string unicode_classes(std::string_view pattern);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Several patterns tested against one subject, answering whether any (or
// which) matched. Compiled once like Regex; shareable across threads.
class PatternSet {
 public:
  PatternSet() = default;
  // Throws velka::Error naming the first bad pattern.
  explicit PatternSet(const std::vector<std::string>& patterns, unsigned flags = Regex::kNone);

  bool search_any(std::string_view subject) const;
  // Indexes (in pattern order) of the patterns that match somewhere.
  std::vector<std::size_t> matching(std::string_view subject) const;
  std::size_t size() const { return patterns_.size(); }

 private:
  std::vector<Regex> patterns_;
};

}  // namespace velka
