/*
 * Builds a STIX 2.1 bundle from indicators with more than two hits and writes it as JSON. Version
 * rows are prepared and filled first, because the query joins them for the created and modified
 * times. Each result row is then reduced to one indicator per id, checked, given a pattern and
 * added until the limit is reached. The bundle is complete in memory before the output file is
 * created, so a database error leaves the target path alone.
 */
#include "velka-ti/ioc/stix_export.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <system_error>

#include "shared/core/file.h"
#include "shared/core/ioc_types.h"
#include "shared/core/output_file.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "velka-ti/ioc/stix_ids.h"
#include "velka-ti/ioc/stix_versions.h"

namespace velka::ioc {

namespace {

// Counts indicators actually written; repeated, malformed or patternless rows do not use up a
// place.
constexpr std::size_t kMaxIndicators = 70;

// Newest rows first; read until 70 indicators are written. The first
// sighting: the reputation service's, else the earliest of the value's rows.
constexpr const char* kMaliciousSql =
    "SELECT i.value, i.type, e.vt_hits, e.vt_score,"
    " COALESCE(e.first_seen, (SELECT COALESCE(MIN(strftime('%Y-%m-%dT%H:%M:%fZ', j.first_seen_at)),"
    " MIN(j.first_seen_at)) FROM iocs j WHERE j.value = i.value AND j.type = i.type)) AS first_seen,"
    " c.created_at, c.modified_at"
    " FROM iocs i JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type"
    " LEFT JOIN curated_indicators c ON c.ioc = i.value AND c.ioc_type = i.type"
    " WHERE e.vt_hits > 2 ORDER BY i.id DESC";

// `templ` must contain "{}". Only the first one is replaced, and braces inside `value` stay as
// they are.
std::string fill(std::string_view templ, std::string_view value) {
  std::string out(templ.substr(0, templ.find("{}")));
  out.append(value);
  out.append(templ.substr(templ.find("{}") + 2));
  return out;
}

void create_parent_folders(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent, and there is nothing to create. Folders that already exist are
  // not an error.
  if (parent.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) throw os_error(ec.value());
}

}  // namespace

// Escapes backslashes and single quotes for a quoted pattern string. A single pass over the input
// keeps the added backslashes from being escaped again.
std::string escape_stix_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  return out;
}

// Score 5 and hits 12 give "VT score: 5 | VT hits: 12". A missing number drops its part together
// with the separator, and two missing ones give an empty string.
std::string describe_enrichment(std::optional<std::int64_t> vt_score,
                                std::optional<std::int64_t> vt_hits) {
  std::string out;
  if (vt_score) out = "VT score: " + std::to_string(*vt_score);
  if (vt_hits) {
    if (!out.empty()) out += " | ";
    out += "VT hits: " + std::to_string(*vt_hits);
  }
  return out;
}

// Steps by hits: up to 4 gives 30, 5 to 9 gives 60, 10 to 19 gives 80, and 20 or more gives 100.
int confidence_from_hits(std::int64_t vt_hits) {
  if (vt_hits > 19) return 100;
  if (vt_hits > 9) return 80;
  if (vt_hits > 4) return 60;
  return 30;
}

bool malformed_digest(std::string_view type, std::string_view value) {
  std::size_t digits = 0;
  if (type == kTypeMd5) digits = 32;
  if (type == kTypeSha1) digits = 40;
  if (type == kTypeSha256) digits = 64;
  // Types that are not digests have no fixed length and are never malformed.
  if (digits == 0) return false;
  return value.size() != digits || !std::all_of(value.begin(), value.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::optional<IndicatorPattern> indicator_pattern(std::string_view type, std::string_view value) {
  if (malformed_digest(type, value)) return std::nullopt;
  const std::string escaped = escape_stix_value(value);
  if (type == kTypeIp) {
    const bool v6 = value.find(':') != std::string_view::npos;
    return IndicatorPattern{fill(v6 ? "[ipv6-addr:value = '{}']" : "[ipv4-addr:value = '{}']", escaped),
                            {"malicious-activity"}};
  }
  if (type == kTypeDomain) {
    return IndicatorPattern{fill("[domain-name:value = '{}']", escaped), {"malicious-activity", "c2"}};
  }
  if (type == kTypeUrl) {
    return IndicatorPattern{fill("[url:value = '{}']", escaped), {"malicious-activity", "c2"}};
  }
  if (type == kTypeEmail) return IndicatorPattern{fill("[email-addr:value = '{}']", escaped), {"phishing"}};
  // Digests need no escaping, having passed the hex check above. Lower-casing gives one hash the
  // same pattern whichever case it was stored in.
  const std::string digest = text::ascii_lower(value);
  if (type == kTypeMd5) return IndicatorPattern{fill("[file:hashes.'MD5' = '{}']", digest), {"malware"}};
  if (type == kTypeSha1) return IndicatorPattern{fill("[file:hashes.'SHA-1' = '{}']", digest), {"malware"}};
  if (type == kTypeSha256) {
    return IndicatorPattern{fill("[file:hashes.'SHA-256' = '{}']", digest), {"malware"}};
  }
  return std::nullopt;
}

nlohmann::ordered_json build_stix_bundle(db::Connection& conn, std::ostream& err) {
  prepare_indicator_versions(conn);
  fill_indicator_versions(conn);
  db::Statement st = conn.prepare(kMaliciousSql);
  nlohmann::ordered_json objects = nlohmann::ordered_json::array();
  std::set<std::string> seen;
  std::size_t malformed = 0;
  // The size is tested first, so no further row is fetched once the limit is reached.
  while (objects.size() < kMaxIndicators && st.step()) {
    const std::string_view value = st.read_text_view(0);
    const std::string_view type = st.read_text_view(1);
    const std::optional<std::int64_t> hits = st.read_optional_int(2);
    const std::optional<std::int64_t> score = st.read_optional_int(3);
    const std::optional<std::string> first_seen = st.read_optional_text(4);
    std::string id = indicator_id(type, value);
    // Recorded before the digest check, so a malformed value found under several articles is
    // counted once. As rows come newest first, an indicator takes the place of its newest row.
    if (!seen.insert(id).second) continue;  // the same indicator under another article
    if (malformed_digest(type, value)) {
      ++malformed;
      continue;
    }
    auto pattern = indicator_pattern(type, value);
    // A type without a pattern, such as cve, is skipped silently and not counted as malformed.
    if (!pattern) continue;

    // Rows of every qualifying indicator were added above; a missing one
    // (a concurrent writer without the triggers) is dated now.
    const std::string now = stix_timestamp(timeutil::now());
    // One `now` serves both fallbacks, so an indicator without a version row gets equal created
    // and modified times.
    const std::string created = st.read_optional_text(5).value_or(now);
    const std::string modified = st.read_optional_text(6).value_or(now);
    nlohmann::ordered_json ind;
    // Members in ascending byte order of their names.
    ind["confidence"] = confidence_from_hits(hits.value_or(0));
    ind["created"] = created;
    ind["description"] = describe_enrichment(score, hits);
    // STIX has no null values: an unknown first sighting is left out, and a
    // stored time is written in the timestamp form like every other time.
    if (first_seen) ind["first_seen"] = stix_timestamp(*first_seen).value_or(std::string(*first_seen));
    ind["id"] = std::move(id);
    ind["labels"] = pattern->labels;
    ind["modified"] = modified;
    ind["name"] = "IOC " + std::string(type) + ": " + std::string(value);
    ind["pattern"] = std::move(pattern->pattern);
    ind["pattern_type"] = "stix";
    ind["spec_version"] = "2.1";
    ind["type"] = "indicator";
    // Validity starts at the created time, not at the first sighting, which may be absent.
    ind["valid_from"] = created;
    objects.push_back(std::move(ind));
  }
  if (malformed > 0) {
    err << "[!] export-stix left out " << malformed
        << " hash values that are not hex digits of their type's length (their rows stay stored)\n";
  }
  nlohmann::ordered_json bundle;
  bundle["type"] = "bundle";
  // The bundle id is random, so two exports of the same data differ at least here.
  bundle["id"] = "bundle--" + random_uuid_v4();
  // With no indicators the member is left out entirely instead of being written as an empty array.
  if (!objects.empty()) bundle["objects"] = std::move(objects);
  return bundle;
}

void export_stix_bundle(db::Connection& conn, const std::string& out_path, std::ostream& out, std::ostream& err) {
  const nlohmann::ordered_json bundle = build_stix_bundle(conn, err);
  // Indents by two and keeps non-ASCII text unescaped. Invalid UTF-8 in a stored value becomes
  // U+FFFD, where the default handler would throw and lose the whole export.
  const std::string body = bundle.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  create_parent_folders(out_path);
  OutputFile file = OutputFile::create(out_path);
  file.append(body);
  file.close();
  out << "[+] Exported STIX 2.1 bundle: " << out_path << '\n';
}

}  // namespace velka::ioc
