#pragma once
// The VirusTotal (API v3) provider: a file, address or domain report turned
// into a score, a detection count and a first-seen date.
#include <chrono>
#include <string>

#include "velka-ti/ioc/enrich.h"

namespace velka::ioc {

inline constexpr const char* kVirusTotalBase = "https://www.virustotal.com";

class VtProvider : public EnrichProvider {
 public:
  // `api_key` as read (trimmed by the caller); empty skips every lookup.
  // `base`: scheme and host, without a trailing slash.
  explicit VtProvider(std::string api_key, std::string base = kVirusTotalBase,
                      std::chrono::seconds timeout = std::chrono::seconds(12));

  // GET <base>/api/v3/{ip_addresses,domains,files}/<value> with the key in
  // "x-apikey", on a client of its own (no redirects: the key must not
  // travel to another host). 200 gives vt_score = 5 x vt_hits capped at 100,
  // vt_hits = malicious + suspicious (whole JSON integers only, negative
  // counts as 0, saturated) and first_seen from creation_date/whois_date
  // (ip, domain) or first_submission_date (digests); 404 is a definite
  // "not known"; 429 and other types skip; other statuses are errors.
  // Logs "[vt] <type> <value> -> http_status=..." and the score line.
  LookupOutcome lookup(const std::string& value, const std::string& ioc_type, std::string& log) const override;
  // A key that is not blank, and type ip, domain, md5, sha1 or sha256.
  bool asks_about(const std::string& ioc_type) const override;

 private:
  std::string api_key_;
  std::string base_;
  std::chrono::seconds timeout_;
};

// Seconds since 1970-01-01T00:00:00Z as RFC 3339 UTC with "Z" and no
// fraction; nothing for a year outside 0001-9999.
std::optional<std::string> epoch_seconds_to_rfc3339(std::int64_t seconds);

}  // namespace velka::ioc
