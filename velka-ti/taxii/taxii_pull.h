#pragma once
// The TAXII 2.1 pull of `taxii-ingest`: one collection of a remote server,
// every page, stored as raw JSON in `stix_objects`.
//
// Not thread-safe per call (one sequential run); the client may be shared.
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/core/http.h"

namespace velka::taxii {

struct PullOptions {
  std::string server;      // the discovery URL
  std::string api_root;    // used when discovery names no API root
  std::string collection;  // the title to pull
  std::string db_path;
  std::string api_key;  // empty: no Authorization header
};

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
// equals `collection` (an error lists the titles found), its objects page by
// page, and one transaction of INSERT OR REPLACE rows. Objects without a
// string id are skipped and counted on `err`. Prints the "[taxii]" progress
// lines to `out`. Throws velka::Error; nothing of the pull is stored then.
void run_taxii_ingest(const http::Client& client, const PullOptions& options, std::ostream& out,
                      std::ostream& err);

}  // namespace velka::taxii
