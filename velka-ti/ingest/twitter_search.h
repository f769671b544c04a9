#pragma once
// `ingest-twitter`: one recent search per configured hashtag and account;
// every returned post that is not yet stored becomes an `items` row with
// the indicators of its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velka-ti/ingest/twitter_config.h"
#include "velka-ti/ingest/twitter_posts.h"

namespace velka::ingest {

// One search: `label` names it in every line and is the source of its
// posts.
struct SearchJob {
  std::string label;
  std::string query;
};

// One job per hashtag h ("twitter:#h", "#h lang:L"), then one per account
// a ("twitter:@a", "from:a lang:L"), entries as written.
std::vector<SearchJob> search_jobs(const TwitterConfig& config, const std::string& lang);

// One search with `max_results` as sent; prints its outcome to the run's
// sinks and never throws:
//   "[+] Twitter {label}: {n} tweets stored" (out; n counts the posts
//   committed by this task), or on err "[!] Twitter {label}: {error}",
//   "... HTTP {status}", "... no data", "... db open failed: {error}".
void twitter_search_task(const SearchJob& job, std::uint64_t max_results, const TwitterRun& run);

// Every job, at most `concurrency` at once, in list order.
void run_twitter_search_ingest(const std::vector<SearchJob>& jobs, std::uint64_t max_results,
                               std::size_t concurrency, const TwitterRun& run);

}  // namespace velka::ingest
