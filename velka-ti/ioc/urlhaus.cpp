/*
 * Asks URLhaus about one indicator and turns the answer into a result or an error value. The type
 * word picks the endpoint and form field; the value is posted with the key, refusals and bodies
 * that are not JSON are sorted out first, and the rest is parsed by endpoint. Parse failures are
 * thrown as Error and become error values in lookup. Exception texts pass through redact together
 * with the key before they are returned.
 */
#include "velka-ti/ioc/urlhaus.h"

#include <array>
#include <charconv>

#include "shared/core/error.h"
#include "shared/core/strict_json.h"
#include "shared/core/text.h"

namespace velka::ioc {
namespace {

using Json = nlohmann::json;

struct Endpoint {
  const char* path;
  const char* field;
};

// The path also selects the branch in parse_urlhaus_answer, so the two must change together. A
// type without an endpoint, such as sha1, makes asks_about false.
std::optional<Endpoint> endpoint_for(const std::string& type) {
  if (type == "ip" || type == "domain" || type == "fqdn" || type == "hostname") return Endpoint{"host/", "host"};
  if (type == "url") return Endpoint{"url/", "url"};
  if (type == "md5") return Endpoint{"payload/", "md5_hash"};
  if (type == "sha256") return Endpoint{"payload/", "sha256_hash"};
  return std::nullopt;
}

// The enumerators serve as field indexes, so each enum must keep the order of its name array:
// HostField::tags is 4 and kHostFields[4] is "tags".
enum class HostField { query_status, firstseen, url_count, urlhaus_reference, tags };
constexpr std::array<std::string_view, 5> kHostFields = {"query_status", "firstseen", "url_count",
                                                         "urlhaus_reference", "tags"};
enum class UrlField { query_status, url_status, date_added, host, tags, urlhaus_reference };
constexpr std::array<std::string_view, 6> kUrlFields = {"query_status", "url_status", "date_added",
                                                        "host", "tags", "urlhaus_reference"};
enum class PayloadField {
  query_status, md5_hash, sha256_hash, firstseen, lastseen, file_type, signature, url_count, urlhaus_download,
  virustotal
};
constexpr std::array<std::string_view, 10> kPayloadFields = {
    "query_status", "md5_hash", "sha256_hash", "firstseen", "lastseen", "file_type", "signature", "url_count",
    "urlhaus_download", "virustotal"};

// The record has already refused a repeated field, so the object's one
// member of that name is the field's value.
const Json* field_value(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::vector<std::string>> tags_of(const json::Record& r, const Json& object, json::FieldIndex f) {
  const Json* v = field_value(object, "tags");
  // Missing or null tags give nothing, which stays distinct from an empty list.
  if (!v || v->is_null()) return std::nullopt;
  return r.string_list(f);
}

std::optional<std::uint64_t> count_of(const json::Record& r, const Json& object) {
  const Json* v = field_value(object, "url_count");
  if (!v) return std::nullopt;
  try {
    return deserialize_num_or_str(*v);
  } catch (const Error& e) {
    // The record reports the failure with the field's name in front, as in "url_count: invalid
    // digit found in string".
    r.fail("url_count: " + e.message());
  }
}

}  // namespace

// Takes a count as 12, "12" or "+12", and null as nothing; negative numbers, fractions and other
// kinds throw.
std::optional<std::uint64_t> deserialize_num_or_str(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Reached by values held as signed. A negative one fails the test and falls through to the final
  // throw, so the cast never wraps.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  if (value.is_string()) {
    std::string_view s = value.get_ref<const std::string&>();
    // std::from_chars takes no plus sign. Only one is dropped: "++1" fails the digit check, and a
    // lone "+" counts as empty.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) throw Error("cannot parse integer from empty string");
    std::uint64_t out = 0;
    for (char c : s)
      if (c < '0' || c > '9') throw Error("invalid digit found in string");
    // With digits alone left, overflow is what can still fail: 18446744073709551616 is one too
    // large.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec == std::errc::result_out_of_range || end != s.data() + s.size())
      throw Error("number too large to fit in target type");
    return out;
  }
  throw Error(std::string("invalid type: ") + value.type_name() + ", expected a number or a numeric string");
}

// Any endpoint other than "host/" and "url/" is read as a payload answer. query_status is set
// before the remaining fields are read, so it may hold a value even when this throws.
EnrichResult parse_urlhaus_answer(std::string_view endpoint, std::string_view text, std::string& query_status) {
  const json::Document doc = json::parse_document(text, json::ParseOptions{json::DuplicateKeys::record});
  if (!doc.root().is_object()) throw Error(std::string("expected a JSON object, found ") + doc.root().type_name());
  const Json& o = doc.root();
  EnrichResult r;
  if (endpoint == "host/") {
    using F = HostField;
    const json::Record rec(doc, o, "answer", kHostFields, 0);
    query_status = rec.string(F::query_status);
    r.urlhaus_first_seen = rec.optional_string(F::firstseen);
    r.url_count = count_of(rec, o);
    r.urlhaus_reference = rec.optional_string(F::urlhaus_reference);
    r.tags = tags_of(rec, o, F::tags);
  } else if (endpoint == "url/") {
    using F = UrlField;
    const json::Record rec(doc, o, "answer", kUrlFields, 0);
    query_status = rec.string(F::query_status);
    r.url_status = rec.optional_string(F::url_status);
    r.urlhaus_first_seen = rec.optional_string(F::date_added);
    // The result has no place for this field; it is still read through the record and its value
    // dropped.
    rec.optional_string(F::host);
    r.tags = tags_of(rec, o, F::tags);
    r.urlhaus_reference = rec.optional_string(F::urlhaus_reference);
  } else {
    using F = PayloadField;
    const json::Record rec(doc, o, "answer", kPayloadFields, 0);
    query_status = rec.string(F::query_status);
    for (F f : {F::md5_hash, F::sha256_hash, F::lastseen, F::file_type, F::signature, F::urlhaus_download})
      rec.optional_string(f);
    r.urlhaus_first_seen = rec.optional_string(F::firstseen);
    r.url_count = count_of(rec, o);
    // Payload answers have no url_status among their fields, so this fixed word stands in its
    // place.
    r.url_status = "payload";
  }
  return r;
}

UrlhausProvider::UrlhausProvider(std::string auth_key, std::string base_url, std::chrono::seconds timeout)
    : auth_key_(std::move(auth_key)),
      base_url_(std::move(base_url)),
      client_([&] {
        http::ClientOptions options;
        options.timeout = timeout;
        // With redirects off, the request and its Auth-Key header go to base_url_ alone; a 3xx
        // answer comes back as it is and is judged by its body.
        options.follow_redirects = false;
        return options;
      }()) {}

bool UrlhausProvider::asks_about(const std::string& type) const {
  return endpoint_for(type) && !text::trim(auth_key_).empty();
}

LookupOutcome UrlhausProvider::lookup(const std::string& value, const std::string& type, std::string& log) const {
  using Kind = EnrichError::Kind;
  const std::optional<Endpoint> endpoint = endpoint_for(type);
  // A type without an endpoint is no error but an empty result; a blank key is reported as
  // Skipped.
  if (!endpoint) return EnrichResult{};
  if (text::trim(auth_key_).empty()) return EnrichError{Kind::Skipped, ""};

  const std::string url = base_url_ + "/v1/" + endpoint->path;
  http::Response resp;
  try {
    // A URL value may itself contain "&" or "=", which separate the fields of a form body, hence
    // the encoding.
    resp = client_.post(url, std::string(endpoint->field) + "=" + percent_encode(value),
                        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Auth-Key", auth_key_}});
  } catch (const std::exception& e) {
    return EnrichError{Kind::Http, redact(e.what(), auth_key_)};
  }
  if (resp.status == 401) return EnrichError{Kind::BadStatus, "401 Unauthorized (check URLHAUS_AUTH_KEY)"};
  // This must come before the general 4xx and 5xx branch, which would report it as BadStatus.
  if (resp.status == 403) return EnrichError{Kind::Skipped, ""};
  if (resp.status >= 400 && resp.status <= 599) {
    try {
      resp.check_status();
    } catch (const Error& e) {
      return EnrichError{Kind::BadStatus, redact(e.message(), auth_key_)};
    }
  }
  const std::string body = resp.text();
  const std::string_view rest = text::trim_start(body);
  // An empty body, or one that begins like an HTML or XML page, counts as Skipped instead of a
  // JSON error.
  if (rest.empty() || rest.front() == '<') return EnrichError{Kind::Skipped, ""};

  std::string query_status;
  EnrichResult r;
  try {
    r = parse_urlhaus_answer(endpoint->path, rest, query_status);
  } catch (const Error& e) {
    return EnrichError{Kind::JsonDecode, redact(e.message(), auth_key_)};
  }
  // Logged once the answer has parsed, whatever its status. The type, value and status go through
  // for_terminal because they come from outside.
  log += "[urlhaus] " + text::for_terminal(type) + " " + text::for_terminal(value) +
         " -> query_status=" + text::for_terminal(query_status) + "\n";
  if (query_status == "ok") {
    r.answered = true;
    return r;
  }
  // For any status but "ok" the parsed fields are dropped, the fixed "payload" word included.
  // "no_results" still counts as answered; other statuses do not.
  EnrichResult none;
  none.answered = query_status == "no_results";
  return none;
}

}  // namespace velka::ioc
