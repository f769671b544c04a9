#pragma once
// The `ingest-single` run: one web page stored as one article, with its
// metadata, main text and detection rules.
#include <iosfwd>
#include <optional>
#include <string>

#include "shared/core/http.h"
#include "velka-ti/ingest/sites.h"

namespace velka::ingest {

// The Accept header of the page request.
inline constexpr const char* kPageAccept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1";

// GETs `url` through `client`, reads title, author and publication time
// from the page (extract_page_meta) and its main text, then opens the
// database at `db_path` (schema applied) and stores the page with
// upsert_article under `url` as given: source `source`, else the URL's host,
// else "Manual"; source URL scheme "://" host "/". Pages of the vendor
// research blog get their text chosen again (summary section, AMP
// rendition, cleaned article). Detection rules of the text are harvested
// for the item; indicators are not extracted and the item is not tagged.
//
// Writes to `out` "[ingest:url] extracted N detection artifacts for
// item_id=ID" when rules were added, then "[ingest:url] source='S' url=U
// title='T'" (T "<none>" without title; outside text made terminal-safe).
// Throws velka::Error, with nothing printed, when the request fails, the
// status is not 2xx, the database cannot be opened or written, or the rule
// harvest fails; a failure after the store keeps the stored article.
void ingest_single_page(const std::string& url, const std::optional<std::string>& source,
                        const std::string& db_path, const http::Client& client, std::ostream& out,
                        const SiteHosts& sites = kSiteHosts);

}  // namespace velka::ingest
