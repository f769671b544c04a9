#pragma once
// Search over stored articles: one found article, as its items row.
#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace velka::ui
