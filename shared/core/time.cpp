#include "shared/core/time.h"

#include <date/date.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "shared/core/text.h"

namespace velka::timeutil {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Instants count nanoseconds in 64 bits (years 1678 to 2262); years outside
// this narrower window are refused before they can overflow the clock.
constexpr int kMinYear = 1700;
constexpr int kMaxYear = 2200;

bool year_ok(std::string_view four_digits) {
  if (four_digits.size() != 4) return false;
  for (char c : four_digits)
    if (c < '0' || c > '9') return false;
  int y = std::stoi(std::string(four_digits));
  return y >= kMinYear && y <= kMaxYear;
}

std::string_view trim(std::string_view s) { return text::trim_ascii(s, " \t\r\n"); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

bool all_alpha(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!text::is_ascii_alpha(c)) return false;
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// True for "H[H]:MM[:SS[.F...]]" (two hour digits when `two_digit_hour`). date.h is handed only clocks of this shape:
// its seconds reader turns some malformed ones into NaN and converts that.
bool valid_clock(std::string_view c, bool two_digit_hour) {
  std::size_t i = 0;
  auto digits = [&](std::size_t min, std::size_t max) {
    std::size_t n = 0;
    while (i < c.size() && is_digit(c[i]) && n < max) ++i, ++n;
    return n >= min;
  };
  if (!digits(two_digit_hour ? 2 : 1, 2) || i >= c.size() || c[i++] != ':' || !digits(2, 2)) return false;
  if (i == c.size()) return true;
  if (c[i++] != ':' || !digits(2, 2)) return false;
  if (i == c.size()) return true;
  if (c[i++] != '.' || !digits(1, std::string_view::npos)) return false;
  return i == c.size();
}

// date.h's %S parser trips a false -Wmaybe-uninitialized in g++ 12 at -O2
// once inlined here; the value is always written before it is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Runs one date.h parse of `text` with `fmt`; succeeds only when the whole
// text is consumed, so trailing garbage never passes as a date.
std::optional<Instant> parse_whole(const std::string& text, const char* fmt) {
  std::istringstream in(text);
  date::sys_time<nanoseconds> tp{};
  in >> date::parse(fmt, tp);
  if (in.fail()) return std::nullopt;
  if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return Instant{tp.time_since_epoch()};
}

// Parses a date-only text into midnight UTC, through year_month_day so an
// out-of-range year is seen before it reaches the nanosecond clock.
std::optional<Instant> parse_date_only(const std::string& text, const char* fmt) {
  std::istringstream in(text);
  date::year_month_day ymd{};
  in >> date::parse(fmt, ymd);
  if (in.fail() || in.peek() != std::char_traits<char>::eof() || !ymd.ok()) return std::nullopt;
  int y = static_cast<int>(ymd.year());
  if (y < kMinYear || y > kMaxYear) return std::nullopt;
  return Instant{date::sys_days{ymd}.time_since_epoch()};
}
#pragma GCC diagnostic pop

// Turns an ISO 8601 zone suffix ("Z", "+02:00", "+0200", "+02") into the
// "+hhmm" form that %z reads. Empty input means "no zone". Nothing when the
// suffix is not a zone or is out of range.
std::optional<std::string> iso_offset(std::string_view z) {
  if (z.empty()) return std::string();
  if (z == "Z" || z == "z") return std::string("+0000");
  if (z[0] != '+' && z[0] != '-') return std::nullopt;
  std::string digits;
  for (std::size_t i = 1; i < z.size(); ++i) {
    if (z[i] == ':' && i == 3) continue;
    if (!is_digit(z[i])) return std::nullopt;
    digits.push_back(z[i]);
  }
  if (digits.size() == 2) digits += "00";
  if (digits.size() != 4) return std::nullopt;
  if (std::stoi(digits.substr(0, 2)) > 23 || std::stoi(digits.substr(2)) > 59) return std::nullopt;
  return std::string(1, z[0]) + digits;
}

// An ISO 8601 date-time split into the part date.h reads ("YYYY-MM-DDTHH:MM..."
// with a capital T) and the offset in "+hhmm" form (empty when absent).
struct IsoParts {
  std::string local;
  std::string offset;
};

std::optional<IsoParts> split_iso(std::string_view text) {
  text = trim(text);
  if (text.size() < 16 || text[4] != '-' || text[7] != '-' || !year_ok(text.substr(0, 4)))
    return std::nullopt;
  std::string local(text.substr(0, 10));
  char sep = text[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  local.push_back('T');
  // The clock part runs over digits, ':' and a fraction; the zone follows.
  std::size_t i = 11;
  while (i < text.size() && (is_digit(text[i]) || text[i] == ':' || text[i] == '.' || text[i] == ','))
    ++i;
  std::string clock(text.substr(11, i - 11));
  for (char& c : clock)
    if (c == ',') c = '.';
  // date.h reads at most nine fraction digits; finer ones cannot be kept.
  if (auto dot = clock.find('.'); dot != std::string::npos && clock.size() > dot + 10)
    clock.resize(dot + 10);
  if (!valid_clock(clock, true)) return std::nullopt;
  local += clock;
  auto off = iso_offset(trim(text.substr(i)));
  if (!off) return std::nullopt;
  return IsoParts{std::move(local), std::move(*off)};
}

std::optional<Instant> parse_iso(std::string_view text, bool allow_no_seconds) {
  auto parts = split_iso(text);
  if (!parts) return std::nullopt;
  std::string s = parts->local + parts->offset;
  const bool zoned = !parts->offset.empty();
  if (auto t = parse_whole(s, zoned ? "%Y-%m-%dT%H:%M:%S%z" : "%Y-%m-%dT%H:%M:%S")) return t;
  if (allow_no_seconds) return parse_whole(s, zoned ? "%Y-%m-%dT%H:%M%z" : "%Y-%m-%dT%H:%M");
  return std::nullopt;
}

struct NamedZone {
  const char* name;
  const char* offset;
};

// Zone names that feeds write in place of numeric offsets: those of RFC 2822
// and the common others seen in the wild.
constexpr std::array<NamedZone, 30> kNamedZones = {{
    {"GMT", "+0000"},  {"UT", "+0000"},   {"UTC", "+0000"},  {"Z", "+0000"},    {"EST", "-0500"},
    {"EDT", "-0400"},  {"CST", "-0600"},  {"CDT", "-0500"},  {"MST", "-0700"},  {"MDT", "-0600"},
    {"PST", "-0800"},  {"PDT", "-0700"},  {"AKST", "-0900"}, {"AKDT", "-0800"}, {"HST", "-1000"},
    {"WET", "+0000"},  {"WEST", "+0100"}, {"BST", "+0100"},  {"CET", "+0100"},  {"CEST", "+0200"},
    {"EET", "+0200"},  {"EEST", "+0300"}, {"MSK", "+0300"},  {"IST", "+0530"},  {"SGT", "+0800"},
    {"HKT", "+0800"},  {"JST", "+0900"},  {"KST", "+0900"},  {"AEST", "+1000"}, {"AEDT", "+1100"},
}};

// The offset for an RFC 2822 zone token; nothing when it is not a zone.
std::optional<std::string> rfc2822_offset(std::string_view z) {
  if (z.empty()) return std::string("+0000");
  if (z[0] == '+' || z[0] == '-') return iso_offset(z);
  if (!all_alpha(z)) return std::nullopt;
  const std::string name = upper(z);
  for (const auto& nz : kNamedZones)
    if (name == nz.name) return std::string(nz.offset);
  // Unknown alphabetic zones (military letters included) count as "-0000",
  // that is UTC with no known local offset, as RFC 2822 asks.
  if (name.size() <= 5) return std::string("+0000");
  return std::nullopt;
}

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (text::is_xml_space(s[i]) || s[i] == ',')) ++i;
    std::size_t start = i;
    while (i < s.size() && !text::is_xml_space(s[i]) && s[i] != ',') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Rebuilds an RFC 2822 date as "D Mon YYYY HH:MM:SS +hhmm" so one date.h
// format reads every variant. The weekday is dropped unread: feeds often get
// it wrong, and date.h rejects a date whose weekday does not match.
std::optional<std::string> normalise_rfc2822(std::string_view text) {
  text = trim(text);
  // A trailing comment such as "(UTC)" carries nothing the zone does not.
  if (!text.empty() && text.back() == ')') {
    auto open = text.rfind('(');
    if (open == std::string_view::npos) return std::nullopt;
    text = trim(text.substr(0, open));
  }
  auto tok = split_blanks(text);
  if (!tok.empty() && all_alpha(tok[0]) && tok[0].size() >= 3 && !all_digits(tok[0]))
    tok.erase(tok.begin());
  if (tok.size() < 4 || tok.size() > 5) return std::nullopt;
  if (!all_digits(tok[0]) || tok[0].size() > 2 || !all_alpha(tok[1]) || !all_digits(tok[2]))
    return std::nullopt;
  std::string month(tok[1]);
  if (upper(month) == "SEPT") month = "Sep";
  std::string year(tok[2]);
  if (year.size() == 2) year = (std::stoi(year) < 50 ? "20" : "19") + year;
  else if (year.size() == 3) year = std::to_string(1900 + std::stoi(year));
  if (!year_ok(year)) return std::nullopt;
  std::string clock(tok[3]);
  if (!valid_clock(clock, false)) return std::nullopt;
  if (clock.find(':') == clock.rfind(':')) clock += ":00";  // no seconds
  auto off = rfc2822_offset(tok.size() == 5 ? tok[4] : std::string_view());
  if (!off) return std::nullopt;
  return std::string(tok[0]) + " " + month + " " + year + " " + clock + " " + *off;
}

}  // namespace

Instant now() {
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
}

std::string to_rfc3339(Instant t) {
  auto secs = std::chrono::floor<seconds>(t);
  long long frac = (t - secs).count();
  std::string out = date::format("%Y-%m-%dT%H:%M:%S", date::sys_seconds{secs.time_since_epoch()});
  if (frac != 0) {
    char buf[32];
    if (frac % 1000000 == 0) std::snprintf(buf, sizeof buf, ".%03lld", frac / 1000000);
    else if (frac % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06lld", frac / 1000);
    else std::snprintf(buf, sizeof buf, ".%09lld", frac);
    out += buf;
  }
  return out + "+00:00";
}

std::string to_sqlite(Instant t) { return format_utc(t, "%Y-%m-%d %H:%M:%S"); }

std::string format_utc(Instant t, const char* fmt) {
  // Whole seconds, as strftime writes them: %S never shows a fraction here.
  auto secs = std::chrono::floor<seconds>(t);
  return date::format(fmt, date::sys_seconds{secs.time_since_epoch()});
}

std::optional<Instant> parse_rfc3339(std::string_view text) { return parse_iso(text, false); }

std::optional<Instant> parse_rfc2822(std::string_view text) {
  auto s = normalise_rfc2822(text);
  if (!s) return std::nullopt;
  return parse_whole(*s, "%d %b %Y %H:%M:%S %z");
}

std::optional<Instant> parse_any(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.size() > 256) return std::nullopt;
  if (auto t = parse_rfc3339(text)) return t;
  if (auto t = parse_rfc2822(text)) return t;
  if (auto t = parse_iso(text, true)) return t;
  // Date-only forms, taken as midnight UTC.
  static const char* const kDateOnly[] = {"%Y-%m-%d", "%d %b %Y", "%b %d %Y"};
  std::string s;
  for (auto tok : split_blanks(text)) s += (s.empty() ? "" : " ") + std::string(tok);
  for (const char* fmt : kDateOnly)
    if (auto t = parse_date_only(s, fmt)) return t;
  return std::nullopt;
}

}  // namespace velka::timeutil
