/*
 * Builds one search per hashtag and account and runs each as a task that requests, parses, stores
 * and prints one line. Each stage that fails prints its own error and returns, so the other
 * searches go on. The database is opened only once the response is known to hold a data array, so
 * a failed request leaves it alone.
 */
#include "velka-ti/ingest/twitter_search.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/time.h"

namespace velka::ingest {

std::vector<SearchJob> search_jobs(const TwitterConfig& config, const std::string& lang) {
  std::vector<SearchJob> jobs;
  // Hashtag "cve" with language "en" gives the label "twitter:#cve" and the query "#cve lang:en".
  for (const std::string& h : config.hashtags) jobs.push_back({"twitter:#" + h, "#" + h + " lang:" + lang});
  for (const std::string& a : config.accounts) jobs.push_back({"twitter:@" + a, "from:" + a + " lang:" + lang});
  return jobs;
}

void twitter_search_task(const SearchJob& job, std::uint64_t max_results, const TwitterRun& run) {
  const std::string shown = text::for_terminal(job.label);
  const auto fail = [&](const std::string& what) { run.err.write("[!] Twitter " + shown + ": " + what + "\n"); };

  const std::string url = run.endpoints.api_base + "/2/tweets/search/recent?" +
                          query_string({{"query", job.query},
                                        {"max_results", std::to_string(max_results)},
                                        {"tweet.fields", "created_at,author_id,lang"}});
  http::Response resp;
  try {
    resp = run.client->get(url, bearer_header(run.token));
  } catch (const Error& e) {
    return fail(text::for_terminal(e.message()));
  }
  if (!resp.ok()) return fail("HTTP " + resp.status_text());

  // With exceptions switched off, broken JSON yields a discarded value that is not an object, so
  // it ends as "no data" below.
  const nlohmann::json body = nlohmann::json::parse(resp.body, nullptr, false);
  const auto data = body.is_object() ? body.find("data") : body.end();
  if (!body.is_object() || data == body.end() || !data->is_array()) return fail("no data");

  std::optional<db::Connection> conn;
  try {
    conn.emplace(open_task_database(run.db_path));
  } catch (const Error& e) {
    return fail("db open failed: " + text::for_terminal(e.message()));
  }
  PostWriter writer(*conn, run.endpoints.site_base);
  // The clock is read anew for each post, so posts of one response may carry slightly different
  // times.
  const auto outcomes = writer.store_all(*data, job.label, [] { return timeutil::to_rfc3339(timeutil::now()); });
  const auto stored = std::count(outcomes.begin(), outcomes.end(), PostWriter::Outcome::stored);
  run.out.write("[+] Twitter " + shown + ": " + std::to_string(stored) + " tweets stored\n");
}

void run_twitter_search_ingest(const std::vector<SearchJob>& jobs, std::uint64_t max_results,
                               std::size_t concurrency, const TwitterRun& run) {
  // Filled in job order, so a task's index fits both lists. The tasks borrow this local list and
  // the captured references, which holds because run_twitter_tasks returns only after they have
  // all ended.
  std::vector<std::string> labels;
  for (const SearchJob& j : jobs) labels.push_back(j.label);
  run_twitter_tasks(labels, concurrency, run.err,
                    [&](std::size_t i) { twitter_search_task(jobs[i], max_results, run); });
}

}  // namespace velka::ingest
