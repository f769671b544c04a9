#pragma once
// The documents of the TAXII server: discovery, API root, collections,
// error bodies, and the pages of the objects endpoint read from the
// database.
//
// Thread-safe: every call builds its answer anew; objects_page opens its
// own connection.
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velka-ti/taxii/objects_query.h"

namespace velka::taxii {

inline constexpr const char* kTaxiiContentType = "application/taxii+json;version=2.1";
// The largest answer body the API root advertises, and that an objects page
// keeps to.
inline constexpr std::size_t kMaxContentLength = 10'000'000;
inline constexpr std::string_view kCuratedCollection = "velka-public-iocs";
inline constexpr std::string_view kRawCollection = "osint-taxii-iocs";

// `address` is "host:port" as a client can reach it.
std::string discovery_document(std::string_view address);
std::string api_root_document();
std::string collections_document();
// The one collection; none for an unknown id (compared byte for byte).
std::optional<std::string> collection_document(std::string_view id);
// A TAXII error message: title, description and the status as text.
std::string error_document(int status, std::string_view title, std::string_view description);

// The indicator served for one stored IOC, as compact JSON with its keys in
// ascending order: id from indicator_id(type, value), `created` (also the
// valid_from) and `modified` as given (STIX timestamps). None when the value
// has no pattern (see ioc::indicator_pattern).
std::optional<std::string> ioc_indicator_json(std::string_view type, std::string_view value, std::string_view created,
                                              std::string_view modified);

struct ObjectsPage {
  int status = 200;
  std::string body;
  // The date added of the first and last object of the page, as stored
  // (STIX form, to the millisecond); none on an empty page.
  std::optional<std::string> first_added;
  std::optional<std::string> last_added;
};

// One page of a collection, from the database at `db_path` opened read-only
// (never created; each server thread keeps its connection while the file
// stays the same). Curated: the indicators of `curated_indicators` (see
// ioc/stix_versions.h) that have more than two reputation hits and a stored
// row, CVEs left out, with their STIX times; a hash value that is not hex
// digits of its type's length is left out and counted in a line on `err`.
// Raw: the pulled objects of type indicator that are JSON objects with a
// string type and id. Both in the order of their dates added (then rows),
// after `query.after` and `query.added_after`; `more`/`next` when objects
// follow. The body stays within `max_bytes`: a page ends early (with
// `more`) rather than grow past it, and an object too large for any page is
// left out with a line on `err`. A database that cannot be opened or read
// answers 500, an unknown collection 404 (error documents); a curated query
// that cannot be prepared prints "[taxii] prepare failed err=...
// (table/columns?)" to `err` and answers an empty page, as does a raw
// collection that was never pulled.
ObjectsPage objects_page(const std::string& db_path, std::string_view collection, const ObjectsQuery& query,
                         std::ostream& err, std::size_t max_bytes = kMaxContentLength);

}  // namespace velka::taxii
