/*
 * Fetches the release manifest over HTTP, turns it into an UpdateInfo and compares version
 * numbers. check_for_update makes the request and passes the body to parse_update_manifest; an
 * Error on that path is caught and returned as text, so its caller has one variant to inspect. The
 * comparison is a separate step: is_newer_version splits both strings with parse_version_parts and
 * compares them number by number. Nothing is kept between calls.
 */
#include "velka-ti-ui/views/update.h"

#include <limits>

#include "shared/core/error.h"
#include "shared/core/http.h"
#include "shared/core/strict_json.h"

#ifndef VELKA_UPDATE_BASE
#define VELKA_UPDATE_BASE "https://velka-ti.invalid"
#endif

namespace velka::ui {

namespace {

// The key only names the field in the error text. Null gives nullopt, while an empty string stays
// a present value.
std::optional<std::string> optional_string(const nlohmann::json& v, const char* key) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throw Error(std::string("\"") + key + "\" must be a string or null");
  return v.get<std::string>();
}

std::string required_string(const nlohmann::json& v, const char* key) {
  if (!v.is_string()) throw Error(std::string("\"") + key + "\" must be a string");
  return v.get<std::string>();
}

}  // namespace

UpdateInfo parse_update_manifest(std::string_view body) {
  nlohmann::json root = json::parse_strict(body);  // rejects duplicate keys
  UpdateInfo info;
  if (root.is_array()) {
    // The array form has no optional tail: a manifest without a changelog or notes must still
    // carry null in places 2 and 3.
    if (root.size() != 4) throw Error("manifest array must have exactly 4 elements");
    info.version = required_string(root[0], "version");
    info.download_url = required_string(root[1], "download_url");
    info.changelog_url = optional_string(root[2], "changelog_url");
    info.notes = optional_string(root[3], "notes");
    return info;
  }
  if (!root.is_object()) throw Error("manifest must be an object");
  // Presence is tested before operator[], which on a non-const nlohmann::json inserts null for a
  // missing key; the error would then complain of the type and not of the absence.
  if (!root.contains("version")) throw Error("missing field \"version\"");
  if (!root.contains("download_url")) throw Error("missing field \"download_url\"");
  info.version = required_string(root["version"], "version");
  info.download_url = required_string(root["download_url"], "download_url");
  if (root.contains("changelog_url")) info.changelog_url = optional_string(root["changelog_url"], "changelog_url");
  if (root.contains("notes")) info.notes = optional_string(root["notes"], "notes");
  return info;
}

// Each dot ends a piece, so "1.+4.x" gives 1, 4, 0, a trailing dot adds a 0 ("1." gives 1, 0) and
// empty text gives a single 0.
std::vector<std::uint32_t> parse_version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = version.find('.', start);
    std::string_view piece = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
    std::uint64_t value = 0;
    bool ok = !piece.empty();
    for (char c : piece) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Tested after each digit: the value before a step fits 32 bits, so times 10 plus 9 cannot
      // overflow the 64-bit variable. "4294967296" is one too large and reads as 0.
      if (value > std::numeric_limits<std::uint32_t>::max()) {
        ok = false;
        break;
      }
    }
    parts.push_back(ok ? static_cast<std::uint32_t>(value) : 0);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// "1.10" is newer than "1.9" because 10 > 9 is compared as numbers. "1.4" against "1.4.0" is
// padded to 1, 4, 0 and is equal, so not newer.
bool is_newer_version(std::string_view remote, std::string_view current) {
  auto r = parse_version_parts(remote), c = parse_version_parts(current);
  std::size_t n = std::max(r.size(), c.size());
  r.resize(n, 0);
  c.resize(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (r[i] != c[i]) return r[i] > c[i];
  return false;
}

std::string update_manifest_url() { return std::string(VELKA_UPDATE_BASE) + "/releases/latest.json"; }

UpdateResult check_for_update(const std::string& url) {
  // Held in an optional so the client can be built inside its own try, with its own failure text,
  // and still be used by the request after it.
  std::optional<http::Client> client;
  try {
    http::ClientOptions options;
    options.user_agent = std::string(kUpdateUserAgent);
    options.timeout = std::chrono::seconds(30);
    // Caps the body at 1,048,576 bytes.
    options.max_body = std::size_t{1} << 20;
    client.emplace(options);
  } catch (const Error& e) {
    return "Update client failed: " + e.message();
  }
  http::Response response;
  try {
    response = client->get(url, {{"Accept", "application/json,text/plain,*/*"}});
  } catch (const Error& e) {
    return "Update check failed: " + e.message();
  }
  if (!response.ok()) {
    std::string_view phrase = http::reason_phrase(response.status);
    return "Update check failed: HTTP " + std::to_string(response.status) + " " +
           (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
  }
  try {
    return parse_update_manifest(response.body);
  } catch (const Error& e) {
    return "Invalid update response: " + e.message();
  }
}

}  // namespace velka::ui
