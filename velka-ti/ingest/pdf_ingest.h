#pragma once
// The `ingest-pdf-url` run: one PDF report stored as one article, with its
// detection rules and indicators.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "shared/core/http.h"

namespace velka::ingest {

// The command's own client, which the run's --timeout does not reach: user
// agent "VelKA-CTI/v1.4", a total limit of 10 minutes for a report, a
// download slower than 1 KiB/s for 60 s in a row aborted, and the shared
// client's redirect, scheme and 64 MiB body limits.
http::ClientOptions pdf_client_options();

// GETs `url` (no extra headers) through `client`, turns the body into text
// with pdf_to_text whatever its content type, then opens the database at
// `db_path` (schema applied) and stores the report as upsert_article does under
// `url` as given: source `source`, else the URL's host, else "PDF"; source
// URL scheme "://" host "/"; title the last segment of the URL's path ("" for
// a path ending in "/", "PDF Report" without a URL path); no author, no
// publication time. Then the detection rules and the indicators of the text
// are stored for the item, in the same transaction as the report, and `out`
// gets
//   "[ingest:pdf] item_id=ID extracted_rules=R extracted_iocs=I url=U"
// where I counts the indicator rows actually added (repeats and indicators
// stored by an earlier run not counted).
//
// Throws velka::Error, with nothing printed, when the request fails, the
// status is not 2xx, the body is no readable PDF, or the database cannot be
// opened or written; a failure after the store keeps the stored article
// with the rules and indicators stored for it before the failure.
void ingest_pdf_url(const std::string& url, const std::optional<std::string>& source, const std::string& db_path,
                    const http::Client& client, std::ostream& out);

}  // namespace velka::ingest
