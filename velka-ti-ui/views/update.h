#pragma once
// The update check: the release manifest, the version comparison and the
// request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velka-ti-ui/app/version.h"

namespace velka::ui {

inline constexpr std::string_view kUpdateUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) VelkaCTI/1.4";

struct UpdateInfo {
  std::string version;
  std::string download_url;
  std::optional<std::string> changelog_url;
  std::optional<std::string> notes;
  bool operator==(const UpdateInfo&) const = default;
};

// An UpdateInfo, or the failure text the "Update Check Failed" dialog shows.
using UpdateResult = std::variant<UpdateInfo, std::string>;

// The manifest: an object with "version" and "download_url" (strings) and
// optional "changelog_url" and "notes" (string or null), other keys skipped;
// or an array of exactly those four values in that order. Throws
// velka::Error on anything else (duplicate keys included).
UpdateInfo parse_update_manifest(std::string_view body);

// "1.4.1" -> 1, 4, 1; a piece that is not an optional "+" and digits fitting
// 32 bits reads as 0. Never empty.
std::vector<std::uint32_t> parse_version_parts(std::string_view version);

// True when `remote` is newer than `current` (numbers compared, the shorter
// list padded with zeros).
bool is_newer_version(std::string_view remote, std::string_view current = kVersion);

// The address of the release manifest built into the program.
std::string update_manifest_url();

// GETs the manifest at `url` and reads it; failures become their texts.
UpdateResult check_for_update(const std::string& url);

}  // namespace velka::ui
