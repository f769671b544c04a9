#pragma once
// The one regular-expression wrapper of the program, on PCRE2 with UTF and
// UCP (so \d, \s, \w and \b follow Unicode), JIT where available,
// DOLLAR_ENDONLY and a match limit. A Regex is compiled once and may be used
// from many threads at once (match data is per call).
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
  };

  explicit Regex(std::string_view pattern, unsigned flags = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // True when the pattern matches anywhere in the subject.
  bool search(std::string_view subject) const;
  // The first match at or after `from`.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t from = 0) const;
  // Every non-overlapping match, left to right (an empty match advances by
  // one character).
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // Calls `fn` for every match, left to right, without collecting them.
  void for_each(std::string_view subject, const std::function<void(const RegexMatch&)>& fn) const;
  // Replaces every match. In `replacement`, $0..$99 and ${name} insert
  // groups and $$ a dollar sign (PCRE2 substitute syntax).
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  // Replaces every match by what `fn` returns for it.
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const RegexMatch&)>& fn) const;
  // Index of a named group, or -1.
  int group_index(std::string_view name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velka
