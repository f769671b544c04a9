/*
 * Reads the newest articles and indicators from SQLite into plain structs for the tables. The two
 * list functions work on a given connection and throw on failure, while load_items and load_iocs
 * open their own and turn a velka::Error into text beside an unset optional. A caller can thus
 * tell a failed load from an empty list. Article times pass through published_time on the way,
 * which rewrites those it can read as UTC.
 */
#include "velka-ti-ui/views/lists.h"

#include <chrono>
#include <cstdio>

#include "shared/core/text.h"

namespace velka::ui {

namespace {

// Text read for the window must be valid UTF-8.
constexpr db::Utf8 kShown = db::Utf8::kValid;

// load_item_list reads these columns by position, 0 to 5. An article with neither date gets the
// current time and so sorts among the newest; its text carries no zone, so published_time leaves
// it unchanged. Where datetime() cannot read a time it yields NULL, which SQLite puts last in
// descending order.
constexpr std::string_view kItemListSql =
    "\n        SELECT id,\n               IFNULL(title, '')        AS title,\n"
    "               item_url                  AS url,\n               confidence,\n"
    "\t       source,\n"
    "               COALESCE(published_at, first_seen_at, CURRENT_TIMESTAMP) AS pub\n"
    "        FROM items\n        ORDER BY datetime(pub) DESC\n        LIMIT ?1\n        ";

// The left join keeps indicators without a lookup, and their three enrichment columns are then
// NULL. Newest here means the highest id, not a date. A NULL type fails the comparison, so such
// rows are left out as well.
constexpr std::string_view kIocListSql =
    "\n        SELECT\n            i.item_id,\n            i.value,\n            i.type,\n"
    "            e.vt_hits,\n            e.first_seen,\n            e.enriched_at\n"
    "        FROM iocs i\n        LEFT JOIN ioc_enrichment e\n            ON e.ioc = i.value\n"
    "           AND e.ioc_type = i.type\n            WHERE LOWER(i.type) != 'url'\n"
    "        ORDER BY i.id DESC\n        LIMIT ?1\n        ";

// A fixed-width run of digits at `pos`.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  // Text that is too short counts as a mismatch, so the loop stays within the string. On failure
  // `out` may hold a partial number and must not be used.
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  return text::ascii_lower(a) == text::ascii_lower(b);
}

std::optional<std::chrono::sys_seconds> parse_relaxed_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The fixed part, such as "2024-05-01T12:30:00", is 19 characters long. Once that length is
  // checked, the direct indexes up to 16 below are in range.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
      !digits(s, 17, 2, sec))
    return std::nullopt;
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    // A dot needs at least one digit after it, so "12:30:00.Z" is refused. The fraction itself is
    // skipped and dropped.
    if (pos == start) return std::nullopt;
  }
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  std::string_view zone = s.substr(pos);
  int offset_minutes = 0;
  if (zone == "Z" || zone == "z" || iequals(zone, "utc")) {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // "+02:30" gives 150 and "-02:30" gives -150. The offset is subtracted at the end, so
    // 01:00+02:30 becomes 22:30 UTC on the day before.
    offset_minutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
  } else {
    // A time without a zone ends here too, because its UTC value cannot be known.
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses days such as 31 April. Second 60 is let through for leap seconds and rolls over:
  // 23:59:60Z becomes 00:00:00Z of the next day.
  if (!date.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  return sys_seconds{sys_days{date}} + hours{h} + minutes{mi} + seconds{sec} - minutes{offset_minutes};
}

}  // namespace

std::string published_time(std::string_view stored) {
  auto t = parse_relaxed_rfc3339(stored);
  if (!t) return std::string(stored);
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day stays non-negative for dates before 1970 as
  // well.
  auto day_start = floor<days>(*t);
  year_month_day ymd{day_start};
  hh_mm_ss hms{*t - day_start};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

std::vector<ItemRow> load_item_list(db::Connection& conn, std::uint64_t limit) {
  auto st = conn.prepare(kItemListSql);
  st.bind(1, db::sql_limit(limit));
  std::vector<ItemRow> rows;
  while (st.step()) {
    ItemRow row;
    row.published = published_time(st.read_text(5, kShown));
    row.id = st.read_int(0);
    row.title = st.read_text(1, kShown);
    row.url = st.read_text(2, kShown);
    row.confidence = st.read_optional_text(3, kShown);
    row.source = st.read_text(4, kShown);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<IocRow> load_ioc_list(db::Connection& conn, std::uint64_t limit) {
  auto st = conn.prepare(kIocListSql);
  st.bind(1, db::sql_limit(limit));
  std::vector<IocRow> rows;
  while (st.step()) {
    // The values are matched to IocRow's fields by position, so the query, this list and the
    // struct must change together.
    rows.push_back(IocRow{st.read_int(0), st.read_text(1, kShown), st.read_text(2, kShown), st.read_optional_int(3),
                          st.read_optional_text(4, kShown), st.read_optional_text(5, kShown)});
  }
  return rows;
}

ItemsLoad load_items(const std::string& db_path, std::uint64_t limit) {
  ItemsLoad load;
  // Optional so that the connection can be opened inside one try block and still be used by the
  // two that follow.
  std::optional<db::Connection> conn;
  try {
    conn.emplace(db::Connection::open(db_path));
  } catch (const Error& e) {
    // With no connection neither part can be read, so both carry the same message.
    load.count_error = load.items_error = e.message();
    return load;
  }
  // Count and list are tried separately, so a failure of one still delivers the other.
  try {
    auto st = conn->prepare("SELECT COUNT(*) FROM items");
    if (!st.step()) throw Error("no row");
    load.total = static_cast<std::uint64_t>(st.column_int64(0));
  } catch (const Error& e) {
    load.count_error = e.message();
  }
  try {
    load.items = load_item_list(*conn, limit);
  } catch (const Error& e) {
    load.items_error = e.message();
  }
  return load;
}

IocsLoad load_iocs(const std::string& db_path, std::uint64_t limit) {
  IocsLoad load;
  try {
    auto conn = db::Connection::open(db_path);
    load.iocs = load_ioc_list(conn, limit);
  } catch (const Error& e) {
    load.error = e.message();
  }
  return load;
}

}  // namespace velka::ui
