#include "shared/core/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "shared/core/text.h"

namespace velka {

namespace {

// Backtracking budget of one match attempt: large enough for every fixed
// pattern on real articles, small enough that a catastrophic pattern gives
// up in milliseconds instead of hanging a feed task.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Per-thread matching resources. The JIT stack may only be used by one
// thread at a time, so each thread owns one together with the match
// context that points at it, and a match-data block that grows to the
// largest pattern seen. Results are always copied out of the match data
// before any user callback runs, so nested use of another Regex from a
// callback on the same thread is safe.
struct ThreadState {
  pcre2_match_context* mctx = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* md = nullptr;
  std::uint32_t md_pairs = 0;

  ThreadState() {
    mctx = pcre2_match_context_create(nullptr);
    if (mctx) pcre2_set_match_limit(mctx, kMatchLimit);
    jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (mctx && jit_stack) pcre2_jit_stack_assign(mctx, nullptr, jit_stack);
  }
  ~ThreadState() {
    pcre2_match_data_free(md);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(mctx);
  }
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  pcre2_match_data* match_data(std::uint32_t pairs) {
    if (!md || md_pairs < pairs) {
      pcre2_match_data_free(md);
      md = pcre2_match_data_create(pairs, nullptr);
      md_pairs = md ? pairs : 0;
    }
    return md;
  }
};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

// Length in bytes of the UTF-8 character that starts with `lead`.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string_view RegexMatch::str(std::size_t group) const {
  if (!matched(group)) return {};
  return subject.substr(groups[group].start, groups[group].end - groups[group].start);
}

struct Regex::Impl {
  pcre2_code* code = nullptr;
  std::uint32_t pairs = 1;  // capture groups + the whole match

  ~Impl() { pcre2_code_free(code); }

  // One match attempt. Returns the pcre2_match code: > 0 or 0 (ovector too
  // small, whole match still set) for a match, negative otherwise.
  int run(std::string_view subject, std::size_t from, std::uint32_t options,
          pcre2_match_data* md) const {
    // pcre2_match runs the JIT code when there is some; pcre2_jit_match
    // would skip the UTF-8 check and crash on a bad subject.
    auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    return pcre2_match(code, s, subject.size(), from, options, md, thread_state().mctx);
  }

  // Calls `on_match(md, match)` for every match left to right; stops early
  // when it returns false. Validates the subject once, then skips PCRE2's
  // per-call UTF check.
  template <class Fn>
  void scan(std::string_view subject, bool copy_groups, Fn&& on_match) const {
    std::uint32_t options = 0;
    std::size_t from = 0;
    RegexMatch m;
    m.subject = subject;
    while (from <= subject.size()) {
      pcre2_match_data* md = thread_state().match_data(copy_groups ? pairs : 1);
      if (!md) return;
      int rc = run(subject, from, options, md);
      if (rc < 0) return;  // no match, bad UTF-8, limit hit: all "no more matches"
      options |= PCRE2_NO_UTF_CHECK;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      std::uint32_t n = copy_groups ? pairs : 1;
      m.groups.assign(n, RegexMatch::Span{});
      for (std::uint32_t g = 0; g < n && g < pcre2_get_ovector_count(md); ++g) {
        if (ov[2 * g] != PCRE2_UNSET) m.groups[g] = {ov[2 * g], ov[2 * g + 1]};
      }
      // \K in a lookahead can report an end before the start; treat the
      // match as empty at its start rather than looping or underflowing.
      if (m.groups[0].end < m.groups[0].start) m.groups[0].end = m.groups[0].start;
      if (!on_match(md, m)) return;
      std::size_t end = m.groups[0].end;
      if (end == m.groups[0].start) {
        if (end >= subject.size()) return;
        end += utf8_length(static_cast<unsigned char>(subject[end]));
      }
      from = end;
    }
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
  if (flags & kCaseless) options |= PCRE2_CASELESS;
  if (flags & kMultiline) options |= PCRE2_MULTILINE;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  if (flags & kExtended) options |= PCRE2_EXTENDED;
  const std::string rewritten = (flags & kUnicodeClasses) ? unicode_classes(pattern) : std::string();
  const std::string_view source = (flags & kUnicodeClasses) ? std::string_view(rewritten) : pattern;
  int err = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                              options, &err, &offset, nullptr);
  if (!impl_->code) {
    throw Error("Invalid regular expression at offset " + std::to_string(offset) + ": " +
                    pcre2_message(err),
                {"pattern: " + std::string(pattern)});
  }
  // The interpreter is the fallback when JIT is unavailable (other CPUs,
  // or memory that may not be made executable).
  (void)pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
  std::uint32_t captures = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  impl_->pairs = captures + 1;
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view subject, bool subject_checked) const {
  pcre2_match_data* md = thread_state().match_data(1);
  return md && impl_->run(subject, 0, subject_checked ? PCRE2_NO_UTF_CHECK : 0u, md) >= 0;
}

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t from,
                                      bool subject_checked) const {
  if (from > subject.size()) return std::nullopt;
  // A `from` inside a character is moved to the next character start, so
  // callers may pass any byte offset.
  while (from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) ++from;
  pcre2_match_data* md = thread_state().match_data(impl_->pairs);
  if (!md || impl_->run(subject, from, subject_checked ? PCRE2_NO_UTF_CHECK : 0u, md) < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  RegexMatch m;
  m.subject = subject;
  m.groups.assign(impl_->pairs, RegexMatch::Span{});
  for (std::uint32_t g = 0; g < impl_->pairs; ++g) {
    if (ov[2 * g] != PCRE2_UNSET) m.groups[g] = {ov[2 * g], ov[2 * g + 1]};
  }
  if (m.groups[0].end < m.groups[0].start) m.groups[0].end = m.groups[0].start;
  return m;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  impl_->scan(subject, true, [&](pcre2_match_data*, const RegexMatch& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

void Regex::for_each(std::string_view subject,
                     const std::function<void(const RegexMatch&)>& fn) const {
  impl_->scan(subject, true, [&](pcre2_match_data*, const RegexMatch& m) {
    fn(m);
    return true;
  });
}

std::string Regex::escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (char c : literal) {
    const bool plain = text::is_ascii_alpha(c) || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  std::size_t copied = 0;
  std::string expanded;
  impl_->scan(subject, true, [&](pcre2_match_data* md, const RegexMatch& m) {
    // Expand the replacement for this match only, from the match data just
    // filled (SUBSTITUTE_MATCHED: no second match run).
    const std::uint32_t opts = PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY |
                               PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_UTF_CHECK;
    expanded.resize(replacement.size() + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      PCRE2_SIZE len = expanded.size();
      int rc = pcre2_substitute(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                subject.size(), 0, opts, md, thread_state().mctx,
                                reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                                reinterpret_cast<PCRE2_UCHAR*>(expanded.data()), &len);
      if (rc == PCRE2_ERROR_NOMEMORY && attempt == 0) {
        expanded.resize(len);
        continue;
      }
      if (rc < 0) {
        throw Error("Invalid regular expression replacement: " + pcre2_message(rc),
                    {"replacement: " + std::string(replacement)});
      }
      expanded.resize(len);
      break;
    }
    out.append(subject.substr(copied, m.start() - copied));
    out.append(expanded);
    copied = m.end();
    return true;
  });
  out.append(subject.substr(copied));
  return out;
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const RegexMatch&)>& fn) const {
  std::string out;
  std::size_t copied = 0;
  impl_->scan(subject, true, [&](pcre2_match_data*, const RegexMatch& m) {
    out.append(subject.substr(copied, m.start() - copied));
    out.append(fn(m));
    copied = m.end();
    return true;
  });
  out.append(subject.substr(copied));
  return out;
}

int Regex::group_index(std::string_view name) const {
  std::string n(name);
  int rc = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return rc > 0 ? rc : -1;
}

std::optional<RegexMatch::Span> Regex::match_at(std::string_view subject, std::size_t pos,
                                                bool subject_checked) const {
  if (pos > subject.size()) return std::nullopt;
  if (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) {
    return std::nullopt;
  }
  pcre2_match_data* md = thread_state().match_data(1);
  std::uint32_t options = PCRE2_ANCHORED | (subject_checked ? PCRE2_NO_UTF_CHECK : 0u);
  if (!md || impl_->run(subject, pos, options, md) < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  RegexMatch::Span span{ov[0], ov[1] < ov[0] ? ov[0] : ov[1]};
  return span;
}

PatternSet::PatternSet(const std::vector<std::string>& patterns, unsigned flags) {
  patterns_.reserve(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    try {
      patterns_.emplace_back(patterns[i], flags);
    } catch (const Error& e) {
      throw Error::wrap("Invalid pattern " + std::to_string(i + 1) + " of a pattern set", e);
    }
  }
}

bool PatternSet::search_any(std::string_view subject) const {
  for (const Regex& re : patterns_) {
    if (re.search(subject)) return true;
  }
  return false;
}

std::vector<std::size_t> PatternSet::matching(std::string_view subject) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].search(subject)) out.push_back(i);
  }
  return out;
}

}  // namespace velka
