#include "velka-ti/cli/flows.h"

#include <iostream>

#include "velka-ti/ingest/single_feed.h"

namespace velka::cli::flow {

void ingest(const Cli&, const Ingest&, Startup&) { throw not_available("ingest"); }

void ingest_single_feed(const Cli&, const IngestSingleFeed& c, Startup& s) {
  ingest::run_single_feed_ingest(c.url, s.db_path_text, *s.http, std::cout, std::cerr);
}

void ingest_yesterday_only(const Cli&, const IngestYesterdayOnly&, Startup&) { throw not_available("ingest-yesterday-only"); }

void auto_export(const Cli&, const AutoExport&, Startup&) { throw not_available("auto-export"); }

void ingest_single(const Cli&, const IngestSingle&, Startup&) { throw not_available("ingest-single"); }

void ingest_pdf_url(const Cli&, const IngestPdfUrl&, Startup&) { throw not_available("ingest-pdf-url"); }

void ingest_twitter(const Cli&, const IngestTwitter&, Startup&) { throw not_available("ingest-twitter"); }

void ingest_twitter_users(const Cli&, const IngestTwitterUsers&, Startup&) { throw not_available("ingest-twitter-users"); }

}  // namespace velka::cli::flow
