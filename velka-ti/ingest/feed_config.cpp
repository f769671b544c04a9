/*
 * Turns the two YAML configuration texts into records and settles how far a failure travels. Both
 * parsers go through root_mapping, which checks the root's shape and its duplicate keys before any
 * lookup, then test each node's kind before taking its text, so the first bad node throws and no
 * partial record is returned. load_feeds_file lets such errors reach its caller, while the two
 * sources loaders catch Error and can end with an empty table.
 */
#include "velka-ti/ingest/feed_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <set>
#include <system_error>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/yaml.h"
#include "shared/core/file.h"

namespace velka::ingest {

namespace {

using yaml::fail_at;

yaml::Node root_mapping(const std::optional<yaml::Document>& doc, const char* record) {
  // With no document there is no node to give fail_at, so this error is thrown directly.
  if (!doc) throw Error(std::string(record) + ": the document root must be a mapping, found null");
  yaml::Node root = doc->root();
  if (!root.is_mapping()) {
    fail_at(root, std::string(record) + ": the document root must be a mapping, found " + root.describe());
  }
  yaml::reject_duplicate_keys(root, record);
  return root;
}

// An optional text field: absent or null -> nothing; a scalar -> its text as
// written; anything else is an error.
std::optional<std::string> optional_text(const yaml::Node& map, const char* key) {
  std::optional<yaml::Node> v = map.find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_scalar()) fail_at(*v, std::string("meta: \"") + key + "\" must be a text, found " + v->describe());
  return v->text();
}

SourceMeta parse_source_meta(const yaml::Node& n, const std::string& host) {
  if (n.is_null()) return {};
  if (!n.is_mapping()) fail_at(n, "meta: entry \"" + host + "\" must be a mapping, found " + n.describe());
  yaml::reject_duplicate_keys(n, "meta entry");
  // The values are matched to SourceMeta's fields by position, and all three have the same type,
  // so reordering either side would still compile but mix them up.
  return SourceMeta{optional_text(n, "publisher"), optional_text(n, "country"), optional_text(n, "confidence")};
}

}  // namespace

Feeds parse_feeds_yaml(std::string_view text) {
  std::optional<yaml::Document> doc = yaml::parse_first(text);
  yaml::Node root = root_mapping(doc, "feeds.yaml");
  std::optional<yaml::Node> list = root.find("feeds");
  if (!list) fail_at(root, "feeds.yaml: missing field \"feeds\"");
  if (!list->is_sequence()) fail_at(*list, std::string("feeds.yaml: \"feeds\" must be a sequence, found ") + list->describe());
  Feeds out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    yaml::Node item = list->element(i);
    if (!item.is_text()) fail_at(item, std::string("feeds.yaml: a feed must be a URL text, found ") + item.describe());
    out.feeds.push_back(item.text());
  }
  return out;
}

Sources parse_sources_yaml(std::string_view text) {
  std::optional<yaml::Document> doc = yaml::parse_first(text);
  yaml::Node root = root_mapping(doc, "sources.yaml");
  std::optional<yaml::Node> meta = root.find("meta");
  if (!meta) fail_at(root, "sources.yaml: missing field \"meta\"");
  if (!meta->is_mapping()) fail_at(*meta, std::string("sources.yaml: \"meta\" must be a mapping, found ") + meta->describe());
  Sources out;
  // Unlike the root and each entry, this mapping is not passed to reject_duplicate_keys, so
  // repeated hosts reach the insert below.
  for (std::size_t i = 0; i < meta->size(); ++i) {
    yaml::Node key = meta->key(i);
    if (!key.is_text()) fail_at(key, std::string("meta: a host key must be a text, found ") + key.describe());
    const std::string& host = key.text();
    // A host written twice: the later entry replaces the earlier one.
    out.meta.insert_or_assign(host, parse_source_meta(meta->value(i), host));
  }
  return out;
}

Feeds load_feeds_file(const std::filesystem::path& path) {
  return parse_feeds_yaml(read_text_file(path));
}

SourceMetaMap load_sources_file_raw(const std::filesystem::path& path) {
  try {
    return parse_sources_yaml(read_text_file(path)).meta;
  } catch (const Error&) {
    return {};
  }
}

SourceMetaMap load_sources_meta(const std::string& configured_path,
                                const std::filesystem::path& exe_dir, std::ostream& err) {
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  // With the error_code overload, a path whose status cannot be read counts as not existing
  // instead of throwing.
  if (!configured_path.empty() && std::filesystem::exists(configured_path, ec))
    candidates.emplace_back(configured_path);
  for (const char* rel : {"config/sources.yaml", "config/sources.yml", "sources.yaml", "sources.yml"})
    candidates.push_back(exe_dir / rel);

  for (const auto& candidate : candidates) {
    std::string text;
    try {
      text = read_text_file(candidate);
    } catch (const Error&) {
      continue;
    }
    try {
      // The first file that parses ends the search even when its table is empty; later candidates
      // are neither read nor merged in.
      return parse_sources_yaml(text).meta;
    } catch (const Error& e) {
      err << "[sources] parse error in " << candidate.string() << ": " << e.message() << '\n';
    }
  }
  // Also reached after parse errors, so this line can follow one or more of the messages above.
  err << "[sources] no sources.yaml found or all failed to parse; using empty meta\n";
  return {};
}

}  // namespace velka::ingest
