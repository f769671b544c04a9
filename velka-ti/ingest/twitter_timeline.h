#pragma once
// `ingest-twitter-users`: the newest posts of configured accounts through
// their timelines, with the numeric user id of each account name cached in
// `twitter_users` and the newest post id seen kept in `twitter_checkpoints`,
// so that a later run asks only for newer posts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/db.h"
#include "velka-ti/ingest/twitter_posts.h"

namespace velka::ingest {

// The three statements on the two state tables. The reads answer the value
// or nothing (no row); all throw velka::Error for database failures.
std::optional<std::string> get_twitter_checkpoint(db::Connection& conn, const std::string& label);
void set_twitter_checkpoint(db::Connection& conn, const std::string& label, const std::string& since_id);
std::optional<std::string> get_cached_twitter_user(db::Connection& conn, const std::string& username);
void cache_twitter_user(db::Connection& conn, const std::string& username, const std::string& user_id);

struct TimelineOptions {
  std::uint64_t max_results = 5;  // sent clamped to 5..100
  bool exclude_retweets = true;
  bool exclude_replies = true;
};

// Bounds of the rate-limit waits of one account: a task that is answered
// 429 more often than `max_rounds` times fails, and no single wait is
// longer than `max_wait_seconds`.
struct RateLimitBounds {
  int max_rounds = 5;
  std::int64_t max_wait_seconds = 15 * 60;
};

// An account name the service accepts: 1 to 15 of A-Z a-z 0-9 _.
bool is_account_name(std::string_view name);

// One account; prints its progress and failures ("[twitter] ..." on err,
// "[+] Twitter @{name}: {n} tweets stored" on out, n counting the posts
// this task committed) and never throws. The checkpoint moves to the
// response's newest id only when no post of the response failed to store.
void twitter_user_task(const std::string& username, const TimelineOptions& options, const TwitterRun& run,
                       const RateLimitBounds& bounds = {});

// Every account, at most `concurrency` at once, in list order.
void run_twitter_user_ingest(const std::vector<std::string>& users, const TimelineOptions& options,
                             std::size_t concurrency, const TwitterRun& run,
                             const RateLimitBounds& bounds = {});

}  // namespace velka::ingest
