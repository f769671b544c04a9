#pragma once
// The ".env" file of start-up: found in the working directory or the nearest
// parent that has one, loaded without overriding variables already set.
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velka::cli {

// The first entry named ".env" that exists and is not a directory, looking
// in `start` and then each parent up to the root. An entry that does not
// exist sends the search upwards; any other error ends it without a file.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Parses ".env" text (a leading UTF-8 byte-order mark skipped): KEY=VALUE
// lines, optional "export " prefix, blank and "#" comment lines, values in
// single quotes (literal), double quotes (with \n, \t, \", \\ escapes, may
// span lines) or bare (trailing " #comment" and white space dropped).
// Parsing stops at the first malformed line; `complete` tells whether the
// whole text was read.
struct DotenvParse {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool complete = true;
};
DotenvParse parse_dotenv(std::string_view text);

// The largest ".env" that is read.
inline constexpr std::size_t kMaxDotenvBytes = 1024 * 1024;

// Finds and loads the file; pairs before a malformed line take effect, a
// variable already set keeps its value. A ".env" in a parent folder may have
// been placed there by someone else, so the file is used only when it is a
// regular file of at most kMaxDotenvBytes, owned by this user or root and
// not writable by group or others (a link must be owned so too); otherwise
// one line on `err` names it and says why. Returns false when no file was
// loaded completely. Never throws.
bool load_dotenv(const std::filesystem::path& start, std::ostream& err);

}  // namespace velka::cli
