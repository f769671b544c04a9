#pragma once
// The `ingest-single-feed` run: one feed, its entries one after another on
// one connection.
#include <iosfwd>
#include <string>

#include "shared/core/error.h"
#include "shared/core/http.h"

namespace velka::ingest {

// Downloads the feed at `feed_url` (the text as given on the command line)
// and stores the article page of every entry: page GET through `client`
// (http/https only, no retry), main text of the page, upsert_entry with an
// empty source table (so the source is the feed title, else `feed_url`) and
// the run's start time, then the detection rules of the text.
//
// Entries without link, with a '|' in the link, whose page fails or is empty,
// or whose main text is blank are reported on `err` and skipped; a failed
// upsert is reported on `err` and the run goes on to the item look-up.
// `out` gets one line per item that gained rules and the closing
// "[+] Ingested: <source>" line.
//
// Throws velka::Error, ending the run, when the feed cannot be fetched, read
// or parsed (the database is then not opened), when the database at
// `db_path` cannot be opened or its schema laid, when an entry's item
// cannot be found after its upsert or its rule harvest fails, and at the
// first write that finds the disk full; what was stored before stays.
// Every line passes through text::for_terminal.
void run_single_feed_ingest(const std::string& feed_url, const std::string& db_path,
                            const http::Client& client, std::ostream& out, std::ostream& err);

}  // namespace velka::ingest
