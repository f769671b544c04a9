/*
 * Runs the subcommands that bring outside content into the database: feeds, single pages, PDFs and
 * posts from X. The handlers settle their options, choose an HTTP client and hand the work to the
 * ingest library with the database path from Startup. Some reuse the client of start-up; others
 * build one with their own timeout, options or user agent. Both X commands go through
 * run_twitter_command, which assembles the common run data and calls back with it. After its
 * ingest, auto_export also applies retention, writes CSV files and may post JSON to a webhook.
 */
#include "velka-ti/cli/flows.h"

#include <iostream>
#include <memory>

#include "platform/env.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "velka-ti/cli/usage_failure.h"
#include "velka-ti/ingest/feed_config.h"
#include "velka-ti/ingest/feed_runner.h"
#include "velka-ti/ingest/pdf_ingest.h"
#include "velka-ti/ingest/single_feed.h"
#include "velka-ti/ingest/single_page.h"
#include "velka-ti/ingest/twitter_config.h"
#include "velka-ti/ingest/twitter_search.h"
#include "velka-ti/ingest/twitter_timeline.h"
#include "velka-ti/store/exports.h"
#include "velka-ti/store/maintenance.h"

namespace velka::cli::flow {

namespace {

// The search service answers a request for fewer than 10 or more than 100
// posts with an error, so such a count is refused before any request: as a
// usage error when the command line gave it, as a failure of the file when
// twitter.yaml did (the file's value wins over the option).
std::uint64_t search_max_results(const IngestTwitter& c, const ingest::TwitterConfig& config) {
  constexpr std::uint64_t kLow = 10;
  constexpr std::uint64_t kHigh = 100;
  const std::uint64_t value = config.max_results.value_or(c.max_results);
  if (value >= kLow && value <= kHigh) return value;
  const std::string range = ": not in " + std::to_string(kLow) + "..=" + std::to_string(kHigh);
  // The file's value is blamed whenever it is set, since it is the one in use: 5 in the file with
  // 50 on the command line throws Error, which ends the run with status 1, not the 2 of a usage
  // error.
  if (!config.max_results) {
    throw UsageFailure("error: invalid value '" + std::to_string(value) + "' for '--max-results <MAX_RESULTS>'" +
                       range);
  }
  throw Error("invalid value '" + std::to_string(value) + "' for 'max_results' in " + text::for_terminal(c.twitter) +
              range);
}

std::string twitter_token(const std::optional<std::string>& option, const ingest::TwitterConfig& config) {
  std::optional<std::string> token =
      ingest::resolve_twitter_bearer(option, config, platform::get_env("TWITTER_BEARER"));
  if (!token) throw Error("Twitter Bearer token not provided");
  return *token;
}

std::shared_ptr<const http::Client> twitter_client(const char* user_agent, std::uint64_t timeout) {
  http::ClientOptions options = product_client_options(timeout);
  options.user_agent = user_agent;
  return std::make_shared<const http::Client>(options);
}

// Runs `tasks` with what every task of an X command shares: the token, the
// database, a client of the command's own and the service's endpoints,
// lines to the console.
template <class Tasks>
void run_twitter_command(const std::string& token, const Startup& s, const char* user_agent,
                         std::uint64_t timeout, Tasks&& tasks) {
  auto client = twitter_client(user_agent, timeout);
  ingest::LineSink out(std::cout);
  ingest::LineSink err(std::cerr);
  const ingest::TwitterRun run{token, s.db_path_text, std::move(client),
                               ingest::x_endpoints(platform::get_env("VELKA_TI_X_API_BASE")), out, err, {}};
  // Called before this function returns, so the callers' lambdas may capture their locals by
  // reference.
  tasks(run);
}

// "Name: value" texts as name/value pairs, split at the first ":" and
// trimmed; a text without ":" is left out.
http::Headers webhook_headers(const std::vector<std::string>& texts) {
  http::Headers headers{{"Content-Type", "application/json"}};
  for (const std::string& t : texts) {
    // Only the first colon splits, so a value may hold more of them: "X-Key: a:b" gives the name
    // X-Key and the value a:b.
    const std::size_t colon = t.find(':');
    if (colon == std::string::npos) continue;
    headers.emplace_back(std::string(text::trim(std::string_view(t).substr(0, colon))),
                         std::string(text::trim(std::string_view(t).substr(colon + 1))));
  }
  return headers;
}

}  // namespace

void ingest(const Cli&, const Ingest& c, Startup& s) {
  auto client = std::make_shared<const http::Client>(product_client_options(c.timeout));

  // Only the kept entries go on to the run; what the cleaning found is reported on standard error
  // before the ingest starts.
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
  // Concurrency is the program-wide option here, and feeds, sources and client are the ones
  // start-up prepared. The clock is read once, and that time is passed in for the window.
  ingest::run_feed_window_ingest(s.db_path_text, s.feeds, cli.concurrency, s.http, s.sources,
                                 timeutil::now(), std::cout, std::cerr);
}

void auto_export(const Cli&, const AutoExport& c, Startup& s) {
  const http::ClientOptions options = product_client_options(c.timeout);
  auto client = std::make_shared<const http::Client>(options);
  const std::vector<std::string> feeds = ingest::load_feeds_file(c.feeds).feeds;
  const ingest::SourceMetaMap sources = ingest::load_sources_file_raw(c.sources);
  // The ingest has to come before the steps below, so that retention and the exports see the rows
  // it adds. It works from the database path, while those steps use the start-up connection.
  ingest::run_feed_ingest(s.db_path_text, feeds, c.concurrency, client, sources, std::cout, std::cerr);

  db::Connection& conn = *s.command_conn;
  store::apply_retention(conn);
  // The cap applies separately to each CSV file and to the webhook's JSON.
  constexpr std::int64_t kLimit = 100000;
  const std::string days = std::to_string(c.days);
  // With out_dir "out" and 7 days the files are out/articles_7d.csv and out/iocs_7d.csv.
  const std::string items_path = c.out_dir + "/articles_" + days + "d.csv";
  const std::string iocs_path = c.out_dir + "/iocs_" + days + "d.csv";
  store::export_recent_items_csv(conn, items_path, c.days, c.include_junk, kLimit);
  store::export_recent_iocs_csv(conn, iocs_path, c.days, c.include_junk, kLimit);
  std::cout << "[+] Wrote " << items_path << '\n' << "[+] Wrote " << iocs_path << '\n';
  if (!c.webhook_url) return;

  // Uses the same days, junk setting and cap as the IOC file, but collects the rows anew. Both
  // files are written by now, so a failed post ends the run with an error and leaves them in
  // place.
  const std::string document = store::collect_recent_iocs_json(conn, c.days, c.include_junk, kLimit).dump();
  // The webhook's headers often carry a collector token: a redirect is
  // answered as a failure rather than followed, so they reach no other host.
  http::ClientOptions webhook_options = options;
  webhook_options.follow_redirects = false;
  const http::Response resp =
      http::Client(webhook_options).post(*c.webhook_url, document, webhook_headers(c.webhook_header));
  if (!resp.ok()) {
    // The reason can be empty for a status without a known phrase, and the placeholder then keeps
    // the message's shape. A 404 reads "webhook POST failed: 404 Not Found", followed by an
    // excerpt of the body.
    const std::string_view reason = http::reason_phrase(resp.status);
    throw Error("webhook POST failed: " + std::to_string(resp.status) + " " +
                (reason.empty() ? std::string("<unknown status code>") : std::string(reason)) + " " +
                http::body_excerpt(resp));
  }
  std::cout << "[+] Webhook push ok -> " << *c.webhook_url << '\n';
}

void ingest_single(const Cli&, const IngestSingle& c, Startup& s) {
  ingest::ingest_single_page(c.url, c.source, s.db_path_text, *s.http, std::cout);
}

void ingest_pdf_url(const Cli&, const IngestPdfUrl& c, Startup& s) {
  const http::Client client(ingest::pdf_client_options());
  ingest::ingest_pdf_url(c.url, c.source, s.db_path_text, client, std::cout);
}

void ingest_twitter(const Cli&, const IngestTwitter& c, Startup& s) {
  const ingest::TwitterConfig config = ingest::load_twitter_file(c.twitter, std::cerr);
  const std::string lang = config.lang.value_or(c.lang);
  // The count is settled before the token, so a count out of range is reported even when no token
  // is set.
  const std::uint64_t max_results = search_max_results(c, config);
  const std::string token = twitter_token(c.bearer, config);
  run_twitter_command(token, s, "VelKA-TI/0.2 (TwitterIngest)", c.timeout, [&](const ingest::TwitterRun& run) {
    ingest::run_twitter_search_ingest(ingest::search_jobs(config, lang), max_results, c.concurrency, run);
  });
}

void ingest_twitter_users(const Cli&, const IngestTwitterUsers& c, Startup& s) {
  const ingest::TwitterConfig config = ingest::load_twitter_file(c.twitter, std::cerr);
  // For each of these three settings the file wins over the command line. The count does not pass
  // through search_max_results, so the 10 to 100 range is not applied to this command.
  const ingest::TimelineOptions options{config.max_results.value_or(c.max_results),
                                        config.exclude_retweets.value_or(c.exclude_retweets),
                                        config.exclude_replies.value_or(c.exclude_replies)};
  const std::string token = twitter_token(c.bearer, config);
  run_twitter_command(token, s, "VelKA-TI/0.2 (TwitterUsers)", c.timeout, [&](const ingest::TwitterRun& run) {
    ingest::run_twitter_user_ingest(config.users, options, c.concurrency, run);
  });
}

}  // namespace velka::cli::flow
