#pragma once
// The TAXII 2.1 pull of `taxii-ingest`: one collection of a remote server,
// every page, stored as raw JSON in `stix_objects`.
//
// Not thread-safe per call (one sequential run); the client may be shared.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/core/db.h"
#include "shared/core/http.h"

namespace velka::taxii {

// Objects asked for per page, and the bounds of one pull.
inline constexpr std::size_t kPullPageSize = 1000;
inline constexpr std::size_t kPullMaxPages = 100'000;
inline constexpr std::uint64_t kPullMaxBytes = std::uint64_t{4} << 30;

struct PullOptions {
  std::string server;      // the discovery URL
  std::string api_root;    // used when discovery names no API root
  std::string collection;  // the title to pull
  std::string db_path;
  std::string api_key;  // empty: no Authorization header
  std::size_t max_pages = kPullMaxPages;
  std::uint64_t max_bytes = kPullMaxBytes;  // of all object pages together
};

// The tables of the two collections: the times of the curated indicators
// (see ioc/stix_versions.h), and the date added of each pulled object in
// `stix_objects` (when this system stored it; STIX timestamp form), whose
// column and index a table of an older pull gets here, its rows dated by
// their own modified (else created) time. With `all_rows`, rows written
// without those times (by older programs) get them too. Writes nothing when
// all is in place; `stix_objects` itself is created only by a pull. Throws
// the database error.
void prepare_taxii_tables(db::Connection& conn, bool all_rows = false);

// The pull's own client: its user agent, connect-inclusive total timeout
// and a 64 MiB cap per answer.
http::ClientOptions pull_client_options();

// `a` and `b` joined with exactly one "/" between them.
std::string join_url(std::string_view a, std::string_view b);

// One GET with the TAXII Accept header (and Authorization when given),
// the answer read as JSON. Throws velka::Error: the client's error, "HTTP
// <status> for <url>: <body>", or "JSON decode failed for <url>: <reason>"
// followed by a line "Body: <body>".
nlohmann::json taxii_get_json(const http::Client& client, const std::string& url,
                              const std::string& authorization);

// Discovery, then the API root (discovery's default, else its first API
// root, else `server` joined with `api_root`), the collection whose title
// equals `collection` (an error lists the titles found), and its objects
// page by page (`limit` on every request, `next` as the server hands it
// out, the same token again included), each page stored in a transaction
// of its own, so memory does not grow with the collection: a new or changed
// object replaces its row and is dated with the time of its page (later
// than every date before), an unchanged one keeps its row and date. The pull ends when the server says there is no more, or with
// a line on `err` when a page brings no object (id and modified time) not
// seen before in this pull. Objects without a string id are skipped and
// counted on `err`. Prints the "[taxii]" progress lines to `out`. Throws
// velka::Error: the request's, the database's, or, past `max_pages` pages
// or `max_bytes` bytes of pages, one that names that bound; the pages
// stored before stay stored (said on `err`).
void run_taxii_ingest(const http::Client& client, const PullOptions& options, std::ostream& out,
                      std::ostream& err);

}  // namespace velka::taxii
