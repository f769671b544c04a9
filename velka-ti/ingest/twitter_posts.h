#pragma once
// What the two X commands share: where the service lives, how a request's
// query is written, the `items` row of one post with its indicators, and the
// task run under a concurrency limit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/core/db.h"
#include "shared/core/http.h"
#include "shared/core/sleeper.h"
#include "velka-ti/ingest/line_stream.h"

namespace velka::ingest {

// Scheme and host of the API and of the public site, without a trailing
// "/"; the request paths and the item URLs are appended to them.
struct XEndpoints {
  std::string api_base = "https://api.x.com";
  std::string site_base = "https://x.com";
};

// The endpoints with the API base replaced by `api_base_override` (the
// VELKA_TI_X_API_BASE setting) when given. The token travels to that base,
// so it must pass is_https_or_loopback (shared/core/url.h); anything else
// throws velka::Error.
XEndpoints x_endpoints(const std::optional<std::string>& api_base_override);

// "a=b&c=d" with names and values percent-encoded (percent_encode of
// shared/core/url.h: every byte outside A-Z a-z 0-9 - . _ ~).
std::string query_string(const std::vector<std::pair<std::string, std::string>>& params);

// The waits and clock of the X commands; tests pass their own.
struct TwitterSeams {
  Sleeper* sleeper = &real_sleeper();
  // Seconds since the Unix epoch, for rate-limit reset times.
  std::function<std::int64_t()> unix_now;  // empty: the system clock
};
std::int64_t unix_now(const TwitterSeams& seams);

// What every task of one run shares. All members are thread-safe.
struct TwitterRun {
  std::string token;
  std::string db_path;
  std::shared_ptr<const http::Client> client;
  XEndpoints endpoints;
  LineSink& out;
  LineSink& err;
  TwitterSeams seams;
};

// A task's own connection: opened (throws velka::Error when that fails),
// then the schema batch, whose failure is left to the statements that need
// what it would have made.
db::Connection open_task_database(const std::string& path);

// "Authorization: Bearer <token>".
http::Headers bearer_header(const std::string& token);

// Stores the posts of one response as new `items` rows of one connection.
// Each post is stored whole or not at all: its row and its indicators sit
// in a savepoint of their own, and a post that fails is rolled back alone.
// Statements come from the connection's statement cache.
// The response's posts are committed together, so a run pays for one
// commit per response rather than one per post.
class PostWriter {
 public:
  enum class Outcome {
    stored,          // committed with its indicators
    already_stored,  // its item URL is in `items`: nothing changed
    not_a_post,      // not an object, or `id` or `text` is not a JSON string
    failed,          // the insert, the indicators or the commit failed
  };

  PostWriter(db::Connection& conn, std::string site_base);
  // One outcome per element of `posts` (a JSON array), in order. `source`
  // is the rows' source; `first_seen_at()` gives the RFC 3339 time of each
  // post. Never throws for database trouble: a failed commit turns every
  // stored outcome into failed.
  std::vector<Outcome> store_all(const nlohmann::json& posts, std::string_view source,
                                 const std::function<std::string()>& first_seen_at);

 private:
  Outcome store(const nlohmann::json& post, std::string_view source, std::string_view first_seen_at);

  db::Connection& conn_;
  std::string site_base_;
};

// The first line of a post's text: up to the first line feed, one carriage
// return before it removed.
std::string post_title(std::string_view text);

// Runs `body(index)` for every index below `count`, each on a thread of
// its own, started in order while at most `concurrency` (0 counts as 1)
// run at once; returns when all have ended. `names[index]` names a task in
// the line printed when one ends by an exception.
void run_twitter_tasks(const std::vector<std::string>& names, std::size_t concurrency, LineSink& err,
                       const std::function<void(std::size_t)>& body);

}  // namespace velka::ingest
