#pragma once
// "twitter.yaml": what the two X commands read from it, and how their
// settings are settled between the file, the command line and the
// environment.
//
// Every key is optional. A value of another kind than the key takes counts
// as absent; in the lists, entries that are not texts are skipped. Scalars
// are read the way YAML resolves them: a quoted scalar or one tagged !!str
// is a text, a plain 2024 is a number and a plain true a boolean, and a
// tag such as !!int "80" is read through the tag.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velka::ingest {

struct TwitterConfig {
  std::vector<std::string> hashtags;
  std::vector<std::string> accounts;
  std::vector<std::string> users;
  std::optional<std::string> lang;
  // A non-negative whole number as written (no wrap-around for large ones).
  std::optional<std::uint64_t> max_results;
  std::optional<std::string> bearer;
  std::optional<bool> exclude_retweets;
  std::optional<bool> exclude_replies;
};

// Parses the file's text; a document whose root is not a mapping (or an
// empty one) has none of the keys. Throws velka::Error with the YAML
// reader's message on a syntax error.
TwitterConfig parse_twitter_yaml(std::string_view text);

// Reads and parses the file at `path` as written. Throws velka::Error with
// the file system's or the YAML reader's message. When the file holds a
// bearer token and group or others may read it, one warning line goes to
// `err` (the token itself is never shown).
TwitterConfig load_twitter_file(const std::filesystem::path& path, std::ostream& err);

// The API token: `option` when given, else the file's `bearer`, else
// `env_bearer` (TWITTER_BEARER); an empty text counts as a token. Nothing
// when none of the three has one.
std::optional<std::string> resolve_twitter_bearer(const std::optional<std::string>& option,
                                                  const TwitterConfig& config,
                                                  const std::optional<std::string>& env_bearer);

}  // namespace velka::ingest
