#include "velka-ti/cli/flows.h"

#include <iostream>
#include <memory>

#include "shared/core/time.h"
#include "velka-ti/ingest/feed_config.h"
#include "velka-ti/ingest/feed_runner.h"
#include "velka-ti/ingest/pdf_ingest.h"
#include "velka-ti/ingest/single_feed.h"
#include "velka-ti/ingest/single_page.h"

namespace velka::cli::flow {

void ingest(const Cli&, const Ingest& c, Startup& s) {
  auto client = std::make_shared<const http::Client>(product_client_options(c.timeout));

  ingest::CleanedFeeds cleaned = ingest::clean_feed_list(ingest::load_feeds_file(c.feeds).feeds);
  ingest::write_feed_clean_report(std::cerr, cleaned);
  ingest::SourceMetaMap sources = ingest::load_sources_file_raw(c.sources);
  ingest::run_feed_ingest(s.db_path_text, cleaned.kept, c.concurrency, std::move(client), sources,
                          std::cout, std::cerr);
}

void ingest_single_feed(const Cli&, const IngestSingleFeed& c, Startup& s) {
  ingest::run_single_feed_ingest(c.url, s.db_path_text, *s.http, std::cout, std::cerr);
}

void ingest_yesterday_only(const Cli& cli, const IngestYesterdayOnly&, Startup& s) {
  ingest::run_feed_window_ingest(s.db_path_text, s.feeds, cli.concurrency, s.http, s.sources,
                                 timeutil::now(), std::cout, std::cerr);
}

void auto_export(const Cli&, const AutoExport&, Startup&) { throw not_available("auto-export"); }

void ingest_single(const Cli&, const IngestSingle& c, Startup& s) {
  ingest::ingest_single_page(c.url, c.source, s.db_path_text, *s.http, std::cout);
}

void ingest_pdf_url(const Cli& cli, const IngestPdfUrl& c, Startup& s) {
  const http::Client client(ingest::pdf_client_options(cli.timeout));
  ingest::ingest_pdf_url(c.url, c.source, s.db_path_text, client, std::cout);
}

void ingest_twitter(const Cli&, const IngestTwitter&, Startup&) { throw not_available("ingest-twitter"); }

void ingest_twitter_users(const Cli&, const IngestTwitterUsers&, Startup&) { throw not_available("ingest-twitter-users"); }

}  // namespace velka::cli::flow
