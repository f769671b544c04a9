/*
 * Asks VirusTotal about one indicator and reduces the report to a hit count, a score and a
 * first-seen date. lookup() gates on key and type, sends one GET, sorts the answer by HTTP status,
 * and parses the body for status 200 alone. The JSON helpers take null pointers and return null or
 * no value, so an absent or mistyped branch of the report leaves a field unset and raises no
 * error. Lookups share only the key, base and timeout set at construction.
 */
#include "velka-ti/ioc/virustotal.h"

#include <date/date.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "shared/core/error.h"
#include "shared/core/http.h"
#include "shared/core/text.h"

namespace velka::ioc {
namespace {

using nlohmann::json;

// The result points into the tree of `v`, so it lives no longer than the document. Null in gives
// null out, which lets calls nest: without "data", the inner call returns null and the outer one
// passes it on.
const json* member(const json* v, const char* name) {
  if (!v || !v->is_object()) return nullptr;
  auto it = v->find(name);
  return it == v->end() ? nullptr : &*it;
}

// A whole JSON number within the signed 64-bit range; nothing otherwise.
std::optional<std::int64_t> whole(const json* v) {
  if (!v) return std::nullopt;
  // The unsigned test comes first because is_number_integer() is true for unsigned numbers too;
  // past this branch only signed values remain.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // A value above 2^63 - 1 would turn negative in the cast below.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// An engine count: anything but a whole non-negative number counts 0.
std::int64_t engine_count(const json* v) { return std::max<std::int64_t>(whole(v).value_or(0), 0); }

// Null means "no endpoint", and asks_about() relies on that. Each path ends in a slash because
// lookup() appends the value directly.
const char* path_for(const std::string& type) {
  if (type == "ip") return "/api/v3/ip_addresses/";
  if (type == "domain") return "/api/v3/domains/";
  if (type == "md5" || type == "sha1" || type == "sha256") return "/api/v3/files/";
  return nullptr;
}

std::string shown(const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "none"; }

}  // namespace

std::optional<std::string> epoch_seconds_to_rfc3339(std::int64_t seconds) {
  // Years 0001-9999 lie well within +-2^55 seconds, so nothing below overflows.
  constexpr std::int64_t kLimit = std::int64_t{1} << 55;
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  const date::sys_seconds t{std::chrono::seconds(seconds)};
  // floor rounds towards the past, so -1 falls on 1969-12-31 and not on 1970-01-01.
  const auto day = date::floor<date::days>(t);
  const date::year_month_day ymd{day};
  const int y = static_cast<int>(ymd.year());
  if (y < 1 || y > 9999) return std::nullopt;
  return date::format("%Y-%m-%dT%H:%M:%SZ", t);
}

VtProvider::VtProvider(std::string api_key, std::string base, std::chrono::seconds timeout)
    : api_key_(std::move(api_key)), base_(std::move(base)), timeout_(timeout) {}

bool VtProvider::asks_about(const std::string& type) const {
  return !text::trim(api_key_).empty() && path_for(type);
}

LookupOutcome VtProvider::lookup(const std::string& value, const std::string& type, std::string& log) const {
  using Kind = EnrichError::Kind;
  // Past this gate path_for(type) cannot be null, which the string building below depends on.
  if (!asks_about(type)) return EnrichError{Kind::Skipped, ""};
  const char* path = path_for(type);

  const std::string url = base_ + path + percent_encode(value);
  const std::string what = text::for_terminal(type) + " " + text::for_terminal(value);
  http::Response resp;
  try {
    http::ClientOptions options;
    options.user_agent = "VelKA-TI/0.1";
    options.timeout = timeout_;
    options.follow_redirects = false;
    const http::Client client(options);
    resp = client.get(url, {{"x-apikey", api_key_}});
  } catch (const std::exception& e) {
    return EnrichError{Kind::Http, redact(e.what(), api_key_)};
  }
  log += "[vt] " + what + " -> http_status=" + resp.status_text() + "\n";
  if (resp.status == 404) {
    EnrichResult none;
    // An answer without score or hits tells "not known" apart from a lookup that failed.
    none.answered = true;
    return none;
  }
  if (resp.status == 429) return EnrichError{Kind::Skipped, ""};
  // The URL can appear in the message because the key travels in a header, not in the URL.
  if (resp.status != 200) return EnrichError{Kind::Http, "VT " + resp.status_text() + " " + url};

  json doc;
  try {
    doc = json::parse(resp.body);
  } catch (const std::exception& e) {
    return EnrichError{Kind::JsonDecode, redact(e.what(), api_key_)};
  }
  EnrichResult r;
  r.answered = true;
  const json* attributes = member(member(&doc, "data"), "attributes");
  // Without a stats object both values stay unset and are logged as "none", which differs from a
  // report with 0 hits.
  if (const json* stats = member(attributes, "last_analysis_stats"); stats && stats->is_object()) {
    // Each count is at most 2^63 - 1, so the sum cannot overflow unsigned.
    const auto sum = static_cast<std::uint64_t>(engine_count(member(stats, "malicious"))) +
                     static_cast<std::uint64_t>(engine_count(member(stats, "suspicious")));
    const auto hits = static_cast<std::int32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::int32_t>::max()));
    r.vt_hits = hits;
    // With 7 malicious and 2 suspicious, hits is 9 and the score 45; from 20 hits on it is 100.
    // The product is taken in 64 bits since five times a saturated count exceeds 32.
    r.vt_score = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{5} * hits, 100));
  }
  static constexpr const char* kFileDates[] = {"first_submission_date", nullptr};
  static constexpr const char* kHostDates[] = {"creation_date", "whois_date", nullptr};
  // Names are tried in order until one yields a date; a value that is no whole number or lies
  // outside the year range leaves first_seen unset, so the next name gets its turn.
  for (const char* const* name = std::string_view(path) == "/api/v3/files/" ? kFileDates : kHostDates;
       *name && !r.first_seen; ++name) {
    if (std::optional<std::int64_t> s = whole(member(attributes, *name))) r.first_seen = epoch_seconds_to_rfc3339(*s);
  }
  log += "[vt] " + what + " -> vt_score=" + shown(r.vt_score) + " vt_hits=" + shown(r.vt_hits) + "\n";
  return r;
}

}  // namespace velka::ioc
