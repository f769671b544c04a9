#pragma once
// The two lists of the main view: the newest articles and the newest
// indicators (other than URLs) with their reputation lookups.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/db.h"

namespace velka::ui {

struct ItemRow {
  std::int64_t id = 0;
  std::string title;  // "" for a NULL title
  std::string url;
  std::optional<std::string> confidence;
  std::string source;
  std::string published;  // see published_time
  bool operator==(const ItemRow&) const = default;
};

struct IocRow {
  std::int64_t item_id = 0;
  std::string value;
  std::string type;
  std::optional<std::int64_t> vt_hits;
  std::optional<std::string> first_seen;
  std::optional<std::string> enriched_at;
  bool operator==(const IocRow&) const = default;
};

// The newest `limit` articles by publication time (else first seen). Throws
// velka::Error with the database's message; no partial list.
std::vector<ItemRow> load_item_list(db::Connection& conn, std::uint64_t limit);
// The newest `limit` indicators that are not URLs, with their enrichment.
std::vector<IocRow> load_ioc_list(db::Connection& conn, std::uint64_t limit);

// A stored time as the table shows it: RFC 3339 (date, "T"/"t"/blank, time
// with optional fraction, optional blanks, then "Z", "UTC" in any case or an
// offset) converted to UTC as YYYY-MM-DDTHH:MM:SSZ. Any other text is shown
// as stored: a time that cannot be read is never passed off as another.
std::string published_time(std::string_view stored);

// A reload of the article list as a job does it, on its own connection to
// `db_path`: the count (or why it failed) and the list (or why it failed).
struct ItemsLoad {
  std::optional<std::uint64_t> total;
  std::string count_error;
  std::optional<std::vector<ItemRow>> items;
  std::string items_error;
};
ItemsLoad load_items(const std::string& db_path, std::uint64_t limit);

// A reload of the indicator list: the rows, or why there are none.
struct IocsLoad {
  std::optional<std::vector<IocRow>> iocs;
  std::string error;
};
IocsLoad load_iocs(const std::string& db_path, std::uint64_t limit);

}  // namespace velka::ui
