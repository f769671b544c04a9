#pragma once
// Search over stored articles by a piece of text: a word, a URL fragment or
// an indicator value, found in the article's address, its content or any of
// its indicators.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/db.h"

namespace velka::ui {

struct SearchHit {
  std::int64_t id = 0;
  std::string source;
  std::string source_url;
  std::string item_url;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> ingested_at;
  std::optional<std::string> published_at;
  std::optional<std::string> first_seen_at;
  std::int64_t is_junk = 0;
  std::optional<std::string> country;
  std::optional<std::string> confidence;
  std::optional<std::string> content;
  std::optional<std::string> summary;
  bool operator==(const SearchHit&) const = default;
};

// The LIKE pattern that finds `text` literally anywhere: "%", "_" and the
// escape character itself are escaped with "\" (the statement says
// ESCAPE '\'), so "a_b" finds only "a_b" and "100%" only "100%".
std::string contains_pattern(std::string_view text);

// The articles whose address, content or indicator values contain the
// trimmed `text` (ASCII case ignored), each once, newest publication first,
// at most `limit`. Blank text gives nothing and reads nothing. Throws
// velka::Error with the database's message.
std::vector<SearchHit> search_items(db::Connection& conn, std::string_view text, std::uint64_t limit);

// A search as a job runs it, on its own connection to `db_path`: the hits,
// or the database's message.
struct SearchLoad {
  std::optional<std::vector<SearchHit>> hits;
  std::string error;
};
SearchLoad search_database(const std::string& db_path, std::string_view text, std::uint64_t limit);

}  // namespace velka::ui
