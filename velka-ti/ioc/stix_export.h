#pragma once
// The STIX 2.1 bundle of the indicators that the reputation lookups found
// malicious (more than two VirusTotal hits): at most the 70 most recently
// stored, newest first, one `indicator` object each, with the STIX times
// that the TAXII server gives them too (ioc/stix_versions.h).
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/core/db.h"

namespace velka::ioc {

// A value made safe inside a quoted pattern string: every backslash
// doubled, then every single quote preceded by a backslash.
std::string escape_stix_value(std::string_view value);

// "VT score: S | VT hits: H", each part only when its number is present.
std::string describe_enrichment(std::optional<std::int64_t> vt_score,
                                std::optional<std::int64_t> vt_hits);

// 100 above 19 hits, 80 above 9, 60 above 4, else 30.
int confidence_from_hits(std::int64_t vt_hits);

// True for a digest type (md5, sha1, sha256) whose value is not ASCII hex
// digits of its length (32, 40, 64): such a value makes no valid pattern.
bool malformed_digest(std::string_view type, std::string_view value);

// The detection pattern of an indicator and its label words; nothing for a
// type word without one (CVE identifiers included: a vulnerability is no
// observable a STIX pattern can name) or a malformed digest. IPv6 addresses
// (an ip value with a ":") get an ipv6-addr pattern, digests are
// lower-cased.
struct IndicatorPattern {
  std::string pattern;
  std::vector<std::string_view> labels;
};
std::optional<IndicatorPattern> indicator_pattern(std::string_view type, std::string_view value);

// The bundle as it is written: members type, id and, when there is at
// least one indicator, objects (STIX lists are never empty). Indicator ids
// are indicator_id(type, value), so an indicator stored under two articles
// is written once; `created` (also the valid_from) and `modified` are the
// indicator's STIX times, kept in the database (and brought up to date
// here first). Hash values that are not hex digits of their type's length
// are left out and counted in one line on `err`; their rows stay. Throws
// the database error, or an error naming a column whose value has the
// wrong kind.
nlohmann::ordered_json build_stix_bundle(db::Connection& conn, std::ostream& err);

// Builds the bundle, creates the missing folders of `out_path`, writes the
// bundle there (two-space indentation, replacing any file) and prints
// "[+] Exported STIX 2.1 bundle: <out_path>" to `out`. Nothing is written
// when reading fails. Throws velka::Error.
void export_stix_bundle(db::Connection& conn, const std::string& out_path, std::ostream& out, std::ostream& err);

}  // namespace velka::ioc
