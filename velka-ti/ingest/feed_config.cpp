#include "velka-ti/ingest/feed_config.h"

#include <fcntl.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <iostream>
#include <ostream>
#include <set>
#include <system_error>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "platform/process.h"
#include "shared/core/file.h"

namespace velka::ingest {

namespace {

std::string describe(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Null: return "null";
    case YAML::NodeType::Scalar: return "a scalar";
    case YAML::NodeType::Sequence: return "a sequence";
    case YAML::NodeType::Map: return "a mapping";
    default: return "nothing";
  }
}

// "yaml-cpp: error at line L, column C: <what>", in the reader's own form so
// our shape errors read like its parse errors.
[[noreturn]] void fail_at(const YAML::Node& n, const std::string& what) {
  throw Error(YAML::Exception(n.Mark(), what).what());
}

// yaml-cpp keeps both pairs of a repeated key without complaint; the formats
// forbid repeats, so look for them ourselves.
void reject_duplicate_keys(const YAML::Node& map, const char* where) {
  std::set<std::string> seen;
  for (auto it = map.begin(); it != map.end(); ++it) {
    YAML::Node key = it->first;
    if (!key.IsScalar()) continue;
    if (!seen.insert(key.Scalar()).second)
      fail_at(key, std::string(where) + ": duplicate key \"" + key.Scalar() + "\"");
  }
}

YAML::Node load_root_mapping(std::string_view text, const char* record) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    throw Error(e.what());
  }
  if (!root.IsMap()) fail_at(root, std::string(record) + ": the document root must be a mapping, found " + describe(root));
  reject_duplicate_keys(root, record);
  return root;
}

// An optional text field: absent or null -> nothing; a scalar -> its text as
// written; anything else is an error.
std::optional<std::string> optional_text(const YAML::Node& map, const char* key) {
  YAML::Node v = map[key];
  if (!v.IsDefined() || v.IsNull()) return std::nullopt;
  if (!v.IsScalar()) fail_at(v, std::string("meta: \"") + key + "\" must be a text, found " + describe(v));
  return v.Scalar();
}

SourceMeta parse_source_meta(const YAML::Node& n, const std::string& host) {
  if (n.IsNull()) return {};
  if (!n.IsMap()) fail_at(n, "meta: entry \"" + host + "\" must be a mapping, found " + describe(n));
  reject_duplicate_keys(n, "meta entry");
  return SourceMeta{optional_text(n, "publisher"), optional_text(n, "country"), optional_text(n, "confidence")};
}

}  // namespace

Feeds parse_feeds_yaml(std::string_view text) {
  YAML::Node root = load_root_mapping(text, "feeds.yaml");
  YAML::Node list = root["feeds"];
  if (!list.IsDefined()) fail_at(root, "feeds.yaml: missing field \"feeds\"");
  if (!list.IsSequence()) fail_at(list, "feeds.yaml: \"feeds\" must be a sequence, found " + describe(list));
  Feeds out;
  for (const YAML::Node& item : list) {
    if (!item.IsScalar()) fail_at(item, "feeds.yaml: a feed must be a URL text, found " + describe(item));
    out.feeds.push_back(item.Scalar());
  }
  return out;
}

Sources parse_sources_yaml(std::string_view text) {
  YAML::Node root = load_root_mapping(text, "sources.yaml");
  YAML::Node meta = root["meta"];
  if (!meta.IsDefined()) fail_at(root, "sources.yaml: missing field \"meta\"");
  if (!meta.IsMap()) fail_at(meta, "sources.yaml: \"meta\" must be a mapping, found " + describe(meta));
  Sources out;
  for (auto it = meta.begin(); it != meta.end(); ++it) {
    YAML::Node key = it->first;  // a handle; the iterator hands out temporaries
    if (!key.IsScalar()) fail_at(key, "meta: a host key must be a text, found " + describe(key));
    const std::string host = key.Scalar();
    // A host written twice: the later entry replaces the earlier one.
    out.meta.insert_or_assign(host, parse_source_meta(it->second, host));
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
      return parse_sources_yaml(text).meta;
    } catch (const Error& e) {
      err << "[sources] parse error in " << candidate.string() << ": " << e.message() << '\n';
    }
  }
  err << "[sources] no sources.yaml found or all failed to parse; using empty meta\n";
  return {};
}

SourceMetaMap load_sources_meta(const std::string& configured_path) {
  std::filesystem::path exe_dir;
  try {
    exe_dir = platform::current_exe().parent_path();
  } catch (const Error&) {
  }
  if (exe_dir.empty()) exe_dir = ".";
  return load_sources_meta(configured_path, exe_dir, std::cerr);
}

}  // namespace velka::ingest
