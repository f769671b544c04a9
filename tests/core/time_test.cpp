/*
 * Pins down how instants become text and how text becomes instants. The formatting tests start
 * from a fixed instant, sometimes shift it by nanoseconds, and compare exact strings. The parsing
 * tests send tables of input through one parser and turn the result back into text, so a refusal
 * and a wrong instant both show up as a string difference. Since the helpers themselves use
 * parse_rfc3339 and to_rfc3339, a break in either one also fails tests that are about something
 * else.
 */
#include "shared/core/time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velka::timeutil {
namespace {

using std::chrono::nanoseconds;

// The text of a parse result, or "-" for nothing, so tables read plainly.
std::string shown(const std::optional<Instant>& t) { return t ? to_rfc3339(*t) : "-"; }

// Gives a test its fixed instant. A text that fails to parse is reported and then replaced by the
// epoch, so the test runs on instead of reading an empty optional.
Instant at(const char* rfc3339) {
  auto t = parse_rfc3339(rfc3339);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns an Instant.
  EXPECT_TRUE(t.has_value()) << rfc3339;
  return t.value_or(Instant{});
}

// The fraction takes three, six or nine digits, whichever is the shortest that loses nothing: half
// a second is .500, not .5, while 1000 ns needs six digits and 1 ns needs nine. A whole second has
// no fraction at all.
TEST(TimeFormat, Rfc3339WritesOffsetSecondsAndShortestFraction) {
  const Instant base = at("2025-01-15T10:00:00Z");
  static const struct {
    // Added to the base second. The rows stay below 1000000000, so only the fraction may change.
    long long ns;
    const char* want;
  } cases[] = {
      {0, "2025-01-15T10:00:00+00:00"},
      {500000000, "2025-01-15T10:00:00.500+00:00"},
      {1000000, "2025-01-15T10:00:00.001+00:00"},
      {123456000, "2025-01-15T10:00:00.123456+00:00"},
      {1000, "2025-01-15T10:00:00.000001+00:00"},
      {123456789, "2025-01-15T10:00:00.123456789+00:00"},
      {1, "2025-01-15T10:00:00.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_rfc3339(base + nanoseconds(c.ns)), c.want) << c.ns;
}

// One millisecond before the epoch is a negative count. The second has to be rounded down, to -1,
// leaving +999 ms; rounding toward zero would leave second 0 with a fraction of -1 ms, which has
// no valid text.
TEST(TimeFormat, BeforeEpochKeepsFractionPositive) {
  EXPECT_EQ(to_rfc3339(Instant{} - nanoseconds(1000000)), "1969-12-31T23:59:59.999+00:00");
}

// The fraction is cut, not rounded. Rounding 23:59:59.999 up would carry into 10 March and change
// the date and the weekday name as well as the time.
TEST(TimeFormat, SqliteAndStrftimeFormsUseWholeSeconds) {
  const Instant t = at("2025-03-09T23:59:59.999Z");
  EXPECT_EQ(to_sqlite(t), "2025-03-09 23:59:59");
  EXPECT_EQ(format_utc(t, "%Y-%m-%d %H:%M:%S UTC"), "2025-03-09 23:59:59 UTC");
  EXPECT_EQ(format_utc(t, "%A %d %B %Y"), "Sunday 09 March 2025");
}

TEST(TimeFormat, NowRoundTripsThroughText) {
  const Instant t = now();
  // Holds only if the text keeps each digit the clock delivered. A failed parse also fails here,
  // since an empty optional never equals an instant.
  EXPECT_EQ(parse_rfc3339(to_rfc3339(t)), t);
}

// An offset is subtracted to reach UTC: 12:30 at +02:30 and 05:00 at -05:00 are both 10:00. A
// tenth fraction digit is accepted but has no place in the result. Days are checked against the
// month and the leap year, so 29 February passes for 2024 and fails for 2023. A signed 64-bit
// count of nanoseconds reaches about 292 years either side of 1970, which is why the years 1 and
// 9999 are refused.
TEST(TimeParse, Rfc3339) {
  static const struct {
    const char* in;
    // What to_rfc3339 writes for the expected instant, or "-" where the parser must refuse.
    const char* want;
  } cases[] = {
      {"2025-01-15T10:00:00Z", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15t10:00:00z", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15 10:00:00", "2025-01-15T10:00:00+00:00"},  // no offset: UTC
      {"  2025-01-15T10:00:00+00:00\n", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15T12:30:00+02:30", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15T05:00:00-05:00", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15T12:00:00+0200", "2025-01-15T10:00:00+00:00"},
      {"2025-01-01T01:00:00+02:00", "2024-12-31T23:00:00+00:00"},  // crosses the year
      {"2025-01-15T10:00:00.5Z", "2025-01-15T10:00:00.500+00:00"},
      {"2025-01-15T10:00:00.123456Z", "2025-01-15T10:00:00.123456+00:00"},
      {"2025-01-15T10:00:00.123456789Z", "2025-01-15T10:00:00.123456789+00:00"},
      {"2025-01-15T10:00:00.1234567891Z", "2025-01-15T10:00:00.123456789+00:00"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00"},
      // Not RFC 3339, or out of range.
      {"2025-01-15T10:00Z", "-"},
      {"2025-01-15", "-"},
      {"", "-"},
      {"garbage", "-"},
      {"2025-13-01T00:00:00Z", "-"},
      {"2025-02-30T00:00:00Z", "-"},
      {"2023-02-29T00:00:00Z", "-"},
      {"2025-01-15T24:00:00Z", "-"},
      {"2025-01-15T10:60:00Z", "-"},
      {"2025-01-15T10:00:61Z", "-"},
      {"2025-01-15T10:00:00+25:00", "-"},
      {"2025-01-15T10:00:00+02:99", "-"},
      {"2025-01-15T10:00:00Zjunk", "-"},
      {"2025-01-15X10:00:00Z", "-"},
      {"2025-01-15T10:00:.Z", "-"},
      {"2025-01-15T10:00:00.Z", "-"},
      {"2025-01-15T1:00:00Z", "-"},
      {"9999-01-15T10:00:00Z", "-"},  // beyond what a nanosecond instant holds
      {"0001-01-01T00:00:00Z", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(parse_rfc3339(c.in)), c.want) << c.in;
}

// Mail and feed dates are read leniently where the meaning stays clear. Zone names count as
// offsets, so 05:00 EST and 02:00 PST are both 10:00 UTC, and two-digit years split by century, 25
// becoming 2025 and 99 becoming 1999. A wrong weekday does not matter. A closed comment after the
// zone is skipped, but an unclosed one or a stray word refuses the whole text.
TEST(TimeParse, Rfc2822) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"Wed, 15 Jan 2025 10:00:00 +0000", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 10:00:00 GMT", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 10:00:00 UT", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 10:00:00 UTC", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 10:00:00 Z", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 05:00:00 EST", "2025-01-15T10:00:00+00:00"},
      {"Tue, 15 Jul 2025 06:00:00 EDT", "2025-07-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 02:00:00 PST", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 02:00:00 pst", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 12:00:00 +0200", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 04:30:00 -0530", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 12:00:00 +02:00", "2025-01-15T10:00:00+00:00"},
      {"Sun, 5 Jan 2025 10:00:00 +0000", "2025-01-05T10:00:00+00:00"},  // one-digit day
      {"Wed, 15 Jan 2025 10:00 GMT", "2025-01-15T10:00:00+00:00"},      // no seconds
      {"Wed, 15 Jan 25 10:00:00 GMT", "2025-01-15T10:00:00+00:00"},     // two-digit year
      {"Fri, 15 Jan 99 10:00:00 GMT", "1999-01-15T10:00:00+00:00"},
      {"15 Jan 2025 10:00:00 +0000", "2025-01-15T10:00:00+00:00"},     // no weekday
      {"Mon, 15 Jan 2025 10:00:00 +0000", "2025-01-15T10:00:00+00:00"},  // wrong weekday
      {"Wed 15 Jan 2025 10:00:00 +0000", "2025-01-15T10:00:00+00:00"},  // no comma
      {"Wed, 15 January 2025 10:00:00 GMT", "2025-01-15T10:00:00+00:00"},
      {"Mon, 15 Sept 2025 10:00:00 GMT", "2025-09-15T10:00:00+00:00"},
      {"Wed,  15  Jan  2025  10:00:00  GMT", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 10:00:00 +0000 (UTC)", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 10:00:00", "2025-01-15T10:00:00+00:00"},  // no zone: UTC
      {"Wed, 15 Jan 2025 10:00:00 XYZ", "2025-01-15T10:00:00+00:00"},  // unknown zone: UTC
      // Garbage and out-of-range fields.
      {"", "-"},
      {"yesterday", "-"},
      {"Wed, 15 Foo 2025 10:00:00 GMT", "-"},
      {"Wed, 32 Jan 2025 10:00:00 GMT", "-"},
      {"Wed, 30 Feb 2025 10:00:00 GMT", "-"},
      {"Wed, 15 Jan 2025 25:00:00 GMT", "-"},
      {"Wed, 15 Jan 2025 10:61:00 GMT", "-"},
      {"Wed, 15 Jan 2025 10:00:00 +9900", "-"},
      {"Wed, 15 Jan 2025 10:00:00 GMT extra", "-"},
      {"Wed, 15 Jan 99999 10:00:00 GMT", "-"},
      {"Wed, 15 Jan 2025 10:00:00 +0000 (UTC", "-"},
      {"Wed, 02 Apr 2025 00:00:\xd0\xd0 GMT", "-"},  // once a NaN inside the seconds reader
      {"Wed, 02 Apr 2025 00:00: GMT", "-"},
      {"Wed, 02 Apr 2025 0000 GMT", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(parse_rfc2822(c.in)), c.want) << c.in;
}

// Accepts more than the strict parsers: a time without seconds, which parse_rfc3339 refuses, and a
// bare date, which means midnight UTC. Impossible dates are still refused, so 30 February does not
// roll over into March.
TEST(TimeParse, AnyTriesEachForm) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"2025-01-15T10:00:00Z", "2025-01-15T10:00:00+00:00"},
      {"Wed, 15 Jan 2025 10:00:00 GMT", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15 12:00:00 +0200", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15T10:00Z", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15T12:00+02:00", "2025-01-15T10:00:00+00:00"},
      {"2025-01-15", "2025-01-15T00:00:00+00:00"},
      {"15 Jan 2025", "2025-01-15T00:00:00+00:00"},
      {"January 15, 2025", "2025-01-15T00:00:00+00:00"},
      {"", "-"},
      {"   ", "-"},
      {"not a date", "-"},
      {"2025-02-30", "-"},
      {"9999-01-01", "-"},
      {"\xff\xfe\x00", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(parse_any(c.in)), c.want) << c.in;
}

}  // namespace
}  // namespace velka::timeutil
