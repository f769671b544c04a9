#pragma once
// The URLhaus provider: host, URL and payload answers turned into a hit,
// its tags, its first-seen date and its counts.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/core/http.h"
#include "velka-ti/ioc/enrich.h"

namespace velka::ioc {

inline constexpr const char* kUrlhausBase = "https://urlhaus-api.abuse.ch";

class UrlhausProvider : public EnrichProvider {
 public:
  // `auth_key` as read (trimmed by the caller); empty skips every lookup
  // that would need a request. `base_url` is used as given ("/v1/" and the
  // endpoint are appended). One client serves every lookup of the run; it
  // follows no redirect, so the key never reaches another host.
  UrlhausProvider(std::string auth_key, std::string base_url,
                  std::chrono::seconds timeout = std::chrono::seconds(30));

  // POST <base>/v1/{host,url,payload}/ with one form field and the key in
  // "Auth-Key". ip, domain, fqdn and hostname ask the host endpoint, url
  // the URL endpoint, md5 and sha256 the payload endpoint; any other type
  // gives an empty result without a request. 401 and other 4xx/5xx are
  // errors, 403 and an empty or HTML body skip; a query status "ok" fills
  // the result, "no_results" is a definite "not known". Logs
  // "[urlhaus] <type> <value> -> query_status=...".
  LookupOutcome lookup(const std::string& value, const std::string& ioc_type, std::string& log) const override;
  // A key that is not blank, and a type with an endpoint.
  bool asks_about(const std::string& ioc_type) const override;

 private:
  std::string auth_key_;
  std::string base_url_;
  http::Client client_;
};

// A count sent as a number or as a decimal text: a JSON integer from 0 to
// 2^64 - 1, or a string of digits with an optional leading "+"; nothing for
// null. Throws velka::Error for any other text or value.
std::optional<std::uint64_t> deserialize_num_or_str(const nlohmann::json& value);

// The answer of one endpoint ("host/", "url/" or "payload/") parsed into a
// result, or the parse error; exposed for tests of the record rules: a JSON
// object whose listed members have their types, none given twice, with a
// query_status. `query_status` receives the status.
EnrichResult parse_urlhaus_answer(std::string_view endpoint, std::string_view text, std::string& query_status);

}  // namespace velka::ioc
