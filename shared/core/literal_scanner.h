#pragma once
// Many literal strings found in one pass over a text, on Hyperscan: the one
// multi-pattern matcher of the program, for passes that look for hundreds
// of names in every article (where one Regex per name would scan the text
// once per name).
//
// Literals are bytes, compared exactly, or with kCaseless with ASCII
// letters in either case (only ASCII: callers that need Unicode case or word
// rules confirm each hit with a Regex on the few bytes around it). A scanner
// is compiled once and may be used from many threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velka {

class LiteralScanner {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kCaseless = 1u << 0,  // ASCII letters match either case
    kFirstOnly = 1u << 1,  // only the first occurrence is reported
  };
  struct Literal {
    std::string text;  // not empty
    unsigned flags = kNone;
  };

  // Finds nothing.
  LiteralScanner();
  // Throws velka::Error for an empty literal (naming its place) or a
  // failure of the engine (a CPU it cannot run on, no memory).
  explicit LiteralScanner(const std::vector<Literal>& literals);
  ~LiteralScanner();
  LiteralScanner(LiteralScanner&&) noexcept;
  LiteralScanner& operator=(LiteralScanner&&) noexcept;
  LiteralScanner(const LiteralScanner&) = delete;
  LiteralScanner& operator=(const LiteralScanner&) = delete;

  std::size_t size() const { return size_; }

  // Calls `on_match(index, end)` for every place where a literal occurs
  // (index in the constructor's order, end = offset just past the
  // occurrence; overlapping occurrences all count), in increasing order of
  // end; occurrences of several literals that end at the same offset come
  // in no fixed order. `on_match` returns false to end the scan early. An
  // exception thrown by `on_match` ends the scan and is passed on. It may
  // start scans of its own. Throws velka::Error for a text of 4 GiB or more
  // or a failure of the engine.
  template <class Fn>
  void scan(std::string_view text, Fn on_match) const {
    struct Call {
      static bool invoke(void* fn, std::size_t index, std::size_t end) {
        return (*static_cast<Fn*>(fn))(index, end);
      }
    };
    run(text, &Call::invoke, &on_match);
  }

 private:
  using Callback = bool (*)(void* context, std::size_t index, std::size_t end);
  void run(std::string_view text, Callback callback, void* context) const;

  struct Database;
  std::unique_ptr<Database> db_;  // none when there is no literal
  std::size_t size_ = 0;
  std::uint64_t id_ = 0;  // tells the per-thread scratch which databases it fits
};

}  // namespace velka
