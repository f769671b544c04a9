/*
 * Builds the SQL text of a day window and checks, by computing the cutoff itself, that the window
 * has a date SQLite can write.
 */
#include "velka-ti/store/day_window.h"

#include <date/date.h>

#include <chrono>

#include "shared/core/error.h"

namespace velka::store {

std::string day_window_sql(int param) {
  return "datetime('now','-' || ?" + std::to_string(param) + " || ' days')";
}

std::string window_cutoff(std::int64_t days, timeutil::Instant now) {
  using namespace std::chrono;
  const std::int64_t now_s = duration_cast<seconds>(now.time_since_epoch()).count();
  // Year 0000-01-01 and year 9999-12-31 23:59:59, in seconds since 1970.
  constexpr std::int64_t kMin = -62167219200;
  constexpr std::int64_t kMax = 253402300799;
  std::int64_t span = 0;
  std::int64_t cutoff = 0;
  // The builtins report overflow instead of wrapping, so a huge day count is refused too. With
  // now_s = 172800 and days = 1, span is 86400 and the cutoff 86400, "1970-01-02 00:00:00".
  if (__builtin_mul_overflow(days, std::int64_t{86400}, &span) ||
      __builtin_sub_overflow(now_s, span, &cutoff) || cutoff < kMin || cutoff > kMax) {
    throw Error("a window of " + std::to_string(days) +
                " days puts the cutoff outside the years 0000 to 9999");
  }
  return date::format("%Y-%m-%d %H:%M:%S", date::sys_seconds(seconds(cutoff)));
}

void check_day_window(std::int64_t days) {
  if (days > 0) (void)window_cutoff(days, timeutil::now());
}

}  // namespace velka::store
