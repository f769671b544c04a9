#pragma once
// Reputation lookups of stored indicators: the provider interface, the
// merge of the providers' answers and the run that stores them in
// `ioc_enrichment`, one row per (value, type).
//
// A run takes its candidates once, looks each one up at every provider at
// the same time, merges the answers in provider order and writes on the
// caller's connection, one candidate after another with a pause between
// them that spaces the requests at the services. An indicator gets its row
// once every provider that asks about it has answered definitely; until
// then what the others answered is kept beside the attempts.
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/sleeper.h"
#include "shared/core/url.h"

namespace velka::ioc {

// What one lookup found; every field is optional (absent = nothing known).
struct EnrichResult {
  std::optional<std::int32_t> vt_score;  // 0-100
  std::optional<std::int32_t> vt_hits;   // engines rating it malicious or suspicious
  std::optional<std::string> first_seen;
  std::optional<std::uint64_t> url_count;
  std::optional<std::string> url_status;  // a URL's status word, or "payload"
  std::optional<std::string> urlhaus_first_seen;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> urlhaus_reference;
  // The service gave a definite answer about the indicator (a report, or
  // that it does not know it); false when no request was made.
  bool answered = false;

  bool operator==(const EnrichResult&) const = default;
};

// Why a lookup produced nothing.
struct EnrichError {
  enum class Kind { Skipped, Http, BadStatus, JsonDecode, Other };
  Kind kind = Kind::Skipped;
  std::string message;

  // "skipped", or "http error: ", "bad http status: ", "json decode error: "
  // or "other error: " followed by the message.
  std::string text() const;
  bool operator==(const EnrichError&) const = default;
};

using LookupOutcome = std::variant<EnrichResult, EnrichError>;

// One reputation source. Implementations are immutable after construction
// and may be asked from several threads at once.
class EnrichProvider {
 public:
  virtual ~EnrichProvider() = default;
  // Looks up `value` of type `ioc_type` (a lower-case type word). Never
  // throws; appends its diagnostic lines (each ending in a line feed) to
  // `log`, which the run prints once the lookups of a candidate are done.
  virtual LookupOutcome lookup(const std::string& value, const std::string& ioc_type,
                               std::string& log) const = 0;
  // Whether a lookup of `ioc_type` asks the service: a key is configured
  // and the service knows the type. The run writes no row for an indicator
  // until every provider that asks about it has answered definitely.
  virtual bool asks_about(const std::string& ioc_type) const = 0;
};

// Sets `first_seen` to the earlier of `first_seen` and `urlhaus_first_seen`.
// The services write dates in different forms, so both are read as instants
// (RFC 3339, "2021-03-01 09:00:00 UTC" and the other forms feeds use) and
// the result is written as RFC 3339 UTC with "Z". A text that cannot be read
// loses to one that can and is kept as it is when it is the only one; when
// neither can be read the byte-wise smaller wins. Equal instants keep
// `first_seen`.
void pick_earliest_first_seen(EnrichResult& merged);

// `key` replaced by "<key>" wherever it occurs in `text` (nothing when the
// key is empty), for error texts of libraries that might echo a request.
std::string redact(std::string text, std::string_view key);

// Percent-encoding of a path segment or form field (shared/core/url.h).
using velka::percent_encode;

// The service base of `variable`: its value when set, else `fallback`. The
// base must be an https URL, or http on a loopback address (127.0.0.0/8,
// [::1], localhost), since requests to it carry an API key. Throws
// velka::Error naming the variable (not its value) otherwise.
std::string checked_service_base(std::string_view variable, const std::optional<std::string>& value,
                                 std::string_view fallback);

struct EnrichPacing {
  // After every candidate, written or not, the last one included.
  std::chrono::nanoseconds pause = std::chrono::seconds(16);
  Sleeper* sleeper = nullptr;  // nullptr: real_sleeper()
};

// The run over at most 70 candidates on `conn` (schema applied): types
// sha256, sha1, md5, url and ip of non-junk items without an
// `ioc_enrichment` row, those never tried first (newest indicator rows
// first), then those tried before, least recently tried first. A provider
// whose definite answer an earlier run kept is not asked again. A candidate
// gets its row (upsert: a NULL never replaces a stored value) from the
// merged answers once every provider that asks about it has answered
// definitely, in this run or an earlier one, and at least one has; until
// then it is recorded as tried, its definite answers are kept and it stays
// a candidate. Provider logs and failure lines go to `err`. Throws
// velka::Error (db::DbError) when a statement fails; what was stored for
// earlier candidates stays.
void enrich_iocs(db::Connection& conn, std::span<const EnrichProvider* const> providers, std::ostream& err,
                 const EnrichPacing& pacing = {});

}  // namespace velka::ioc
