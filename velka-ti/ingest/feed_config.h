#pragma once
// The records of "feeds.yaml" and "sources.yaml", their readers, the
// source-metadata table and the clean-up of the feed list.
//
// Both files are YAML mappings at the root. Keys this program does not know
// are skipped with their values; a key given twice in one mapping is an
// error, except the host keys of `meta`, where the later entry wins. Parse
// errors throw velka::Error with the YAML reader's message ("<problem> at
// line L, column C"); shape errors read the same way.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velka::ingest {

// One source's metadata. A missing key and a YAML null both leave a field
// absent.
struct SourceMeta {
  std::optional<std::string> publisher;   // shown as the item's source
  std::optional<std::string> country;
  std::optional<std::string> confidence;  // "High", "Medium" or "Low" once normalised
};

// Host key -> metadata. Raw form: keys and values as in the file. Normalised
// form (start-up): keys through normalize_host, confidences through
// normalize_confidence.
using SourceMetaMap = std::unordered_map<std::string, SourceMeta>;

// Root record of "feeds.yaml": the feed URLs in file order, as written.
struct Feeds {
  std::vector<std::string> feeds;
};

// Root record of "sources.yaml".
struct Sources {
  SourceMetaMap meta;
};

// Parses "feeds.yaml" text. `feeds` is required and must be a sequence of
// scalars. Throws velka::Error.
Feeds parse_feeds_yaml(std::string_view text);

// Parses "sources.yaml" text. `meta` is required and must be a mapping of
// host -> SourceMeta mapping (a null entry gives an all-absent SourceMeta).
// Throws velka::Error.
Sources parse_sources_yaml(std::string_view text);

// Reads and parses a feed file. Throws velka::Error whose message is the
// file system's message (read failure) or the YAML reader's (parse failure).
Feeds load_feeds_file(const std::filesystem::path& path);

// The `ingest` command's reading of its own --sources file: the raw table,
// or an empty table when the file cannot be read or parsed. Never fails and
// prints nothing.
SourceMetaMap load_sources_file_raw(const std::filesystem::path& path);

// The start-up's search for a usable sources file. Candidates, in order:
// `configured_path` (only when non-empty and something exists there), then
// exe_dir/config/sources.yaml, exe_dir/config/sources.yml,
// exe_dir/sources.yaml, exe_dir/sources.yml. `exe_dir` is the folder of the
// running executable, "." when it cannot be determined. Unreadable
// candidates are skipped silently; a parse error writes
// "[sources] parse error in {path}: {message}" to `err` and goes on. Returns
// the raw `meta` table of the first candidate that parses, else an empty
// table after writing the "no sources.yaml found" line. Never fails.
SourceMetaMap load_sources_meta(const std::string& configured_path,
                                const std::filesystem::path& exe_dir, std::ostream& err);

// Host key form: trimmed of white space, ASCII letters lowered, then every
// leading "www." removed, repeatedly. Nothing else changes (port and
// trailing dot kept); the result may be empty.
std::string normalize_host(std::string_view host);

// Confidence word: trimmed of white space and ASCII-lowered, "hi"/"high" ->
// "High", "lo"/"low" -> "Low", anything else (the empty text too) -> "Medium".
std::string normalize_confidence(std::string_view confidence);

// The start-up form of a raw table: keys through normalize_host, present
// confidences through normalize_confidence, publisher and country unchanged.
// When two keys normalise alike, one of the two entries remains.
SourceMetaMap normalize_source_meta(const SourceMetaMap& raw);

// Keeps the first occurrence of every byte-identical text, in order.
std::vector<std::string> drop_exact_duplicates(const std::vector<std::string>& feeds);

// The `ingest` command's feed clean-up. Pass 1 drops byte-identical repeats;
// pass 2 drops texts whose URL host (lower case, empty without a host)
// followed by the path repeats an earlier survivor's. Texts that do not
// parse as a URL are kept. No text lands in both dropped lists.
struct CleanedFeeds {
  std::vector<std::string> kept;
  std::vector<std::string> exact_duplicates;
  std::vector<std::string> host_path_duplicates;
};
CleanedFeeds clean_feed_list(const std::vector<std::string>& feeds);

// Writes the `ingest` preparation lines for a cleaned list: the
// "[feeds] loaded: ..." count line, then the two duplicate lists when they
// are not empty. The command passes standard error.
void write_feed_clean_report(std::ostream& out, const CleanedFeeds& cleaned);

}  // namespace velka::ingest
