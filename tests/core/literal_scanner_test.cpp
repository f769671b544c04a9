/*
 * Checks a scanner that looks for many fixed strings in one pass and reports each hit through a
 * callback as the literal's index and the offset just past the match. The callback's return value
 * decides whether the scan goes on. One const scanner is also used nested, after an exception and
 * from several threads, so a scan must leave nothing behind in it.
 */
#include "shared/core/literal_scanner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shared/core/error.h"

namespace velka {
namespace {

using Hits = std::vector<std::pair<std::size_t, std::size_t>>;  // (literal, end)

// Always returns true to the scanner, so the list holds every hit it reports.
Hits hits_of(const LiteralScanner& s, std::string_view text) {
  Hits out;
  s.scan(text, [&](std::size_t literal, std::size_t end) {
    out.emplace_back(literal, end);
    return true;
  });
  return out;
}

TEST(LiteralScanner, ReportsEveryOccurrenceInOrderOfEnd) {
  // The position in this list is the number the hits carry: 0 for "abc", 1 for "bcd" and so on.
  const LiteralScanner s({{"abc"}, {"bcd", LiteralScanner::kCaseless}, {"a.c"}, {"\xC3\xA9t\xC3\xA9", LiteralScanner::kCaseless}});
  // In "abcd", "abc" ends at 3 and "bcd" at 4, overlapping hits that are both reported. The
  // accented literal is 2 + 1 + 2 bytes long, hence the end at 5; its capital form differs outside
  // ASCII and is not found.
  static const struct {
    const char* text;
    Hits want;
  } cases[] = {
      {"abcd", {{0, 3}, {1, 4}}},
      {"ABCD", {{1, 4}}},             // only the caseless literal
      {"xBcDbcd", {{1, 4}, {1, 7}}},  // every occurrence
      {"abcabc", {{0, 3}, {0, 6}}},
      {"a.c abc", {{2, 3}, {0, 7}}},  // "." is a dot, not any character
      {"\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89", {{3, 5}}},  // ASCII case only
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hits_of(s, c.text), c.want) << c.text;
  // The text runs past the NUL: "abc" starts at 3 and ends at 6.
  EXPECT_EQ(hits_of(s, std::string_view("ab\0abc", 6)), (Hits{{0, 6}}));
  const LiteralScanner first({{"ab", LiteralScanner::kFirstOnly}, {"b"}});
  // "ab" occurs at 2 and 4 but is reported once, while the plain "b" is reported both times.
  EXPECT_EQ(hits_of(first, "abab"), (Hits{{0, 2}, {1, 2}, {1, 4}}));
  EXPECT_TRUE(hits_of(LiteralScanner(), "abc").empty());
  EXPECT_TRUE(hits_of(LiteralScanner(std::vector<LiteralScanner::Literal>{}), "abc").empty());
}

TEST(LiteralScanner, StopsNestsAndPassesOnExceptions) {
  const LiteralScanner outer({{"x"}});
  const LiteralScanner inner({{"y"}});
  int seen = 0;
  // Returns true on the first hit and false on the second, so two of the four are seen.
  outer.scan("xxxx", [&](std::size_t, std::size_t) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
  // A scan started from inside another one's callback.
  Hits nested;
  outer.scan("x x", [&](std::size_t, std::size_t end) {
    inner.scan("yy", [&](std::size_t, std::size_t e) {
      nested.emplace_back(end, e);
      return true;
    });
    return true;
  });
  // The outer hits end at 1 and 3, and each one runs a full inner scan with ends 1 and 2.
  EXPECT_EQ(nested, (Hits{{1, 1}, {1, 2}, {3, 1}, {3, 2}}));
  EXPECT_THROW(outer.scan("x", [](std::size_t, std::size_t) -> bool { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(hits_of(outer, "xx").size(), 2u);  // the scanner still works
  EXPECT_THROW(LiteralScanner({{"a"}, {""}}), Error);
}

TEST(LiteralScanner, ScansFromManyThreadsAtOnce) {
  std::vector<LiteralScanner::Literal> literals;
  // The closing semicolon keeps "name1;" from matching inside "name10;".
  for (int i = 0; i < 200; ++i) literals.push_back({"name" + std::to_string(i) + ";", LiteralScanner::kCaseless});
  const LiteralScanner s(literals);
  std::string text;
  for (int i = 0; i < 200; i += 3) text += "NAME" + std::to_string(i) + "; ";
  const Hits want = hits_of(s, text);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(want.front(), (std::pair<std::size_t, std::size_t>{0, 6}));
  std::vector<Hits> got(8);
  std::vector<std::thread> threads;
  // Each thread writes its own slot, and the vector already has its final size, so the references
  // stay valid and need no lock.
  for (Hits& g : got) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) g = hits_of(s, text);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Hits& g : got) EXPECT_EQ(g, want);
}

}  // namespace
}  // namespace velka
