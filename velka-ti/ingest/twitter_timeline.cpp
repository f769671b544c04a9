/*
 * Fetches one page of recent posts for each configured account from the Twitter HTTP API and hands
 * it to PostWriter for storage. A UserTask serves one account: it checks the name, opens its own
 * database connection, finds the numeric user id in the cache or by a request, then reads the
 * timeline. A TaskFailure thrown on the way ends the task and is printed by the call operator,
 * while database errors around the cache and the checkpoint are printed and passed over. The
 * checkpoint written after one run becomes the since_id of the next, so it must not move before
 * the posts are stored.
 */
#include "velka-ti/ingest/twitter_timeline.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <nlohmann/json.hpp>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "shared/core/url.h"

namespace velka::ingest {

namespace {

// Plain ASCII digits without a sign. An empty text is refused, so an empty cached id or checkpoint
// counts as unusable.
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Expects a statement with one parameter and the wanted text in its first column. Only the first
// row is read.
std::optional<std::string> read_one(db::Connection& conn, std::string_view sql, const std::string& key) {
  db::Statement st = conn.prepare(sql);
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  return st.column_text(0);
}

// The seconds in an "x-rate-limit-reset" value: an unsigned decimal, one
// leading "+" allowed.
std::optional<std::int64_t> reset_time(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view v = *value;
  if (v.starts_with('+')) v.remove_prefix(1);
  // Tested before the conversion because from_chars accepts a minus sign: "+-5" has lost its plus
  // here and is refused.
  if (!all_digits(v)) return std::nullopt;
  std::int64_t t = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), t);
  // A number too large for 64 bits, such as twenty nines, still means a reset far ahead.
  // Saturating it makes fetch wait as long as its bound allows instead of using the shorter
  // backoff for a missing header.
  if (ec == std::errc::result_out_of_range) return INT64_MAX;
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return t;
}

// Why a task ends early; its text is printed after the account name.
struct TaskFailure {
  std::string text;
};

// One account's work, run once through the call operator. The name is kept in two forms: name_ for
// database keys and the request path, shown_ for what is printed.
class UserTask {
 public:
  UserTask(const std::string& username, const TimelineOptions& options, const TwitterRun& run,
           const RateLimitBounds& bounds)
      : name_(username), shown_(text::for_terminal(username)), options_(options), run_(run), bounds_(bounds) {}

  void operator()() {
    if (!is_account_name(name_)) {
      return say(shown_ + ": not a valid account name (1 to 15 letters, digits or _)");
    }
    // An optional lets the connection be opened inside its own try block, with its own message,
    // and still live on for the steps below.
    std::optional<db::Connection> conn;
    try {
      conn.emplace(open_task_database(run_.db_path));
    } catch (const Error& e) {
      return say("db open err: " + text::for_terminal(e.message()));
    }
    try {
      std::optional<std::string> user_id = user_id_of(*conn);
      // An empty id means user_id_of has already printed the reason, so the task ends without a
      // second line.
      if (!user_id) return;
      read_timeline(*conn, *user_id);
    } catch (const TaskFailure& f) {
      say(shown_ + ": " + f.text);
    }
  }

 private:
  // The line and its newline go out in one write call, as other tasks may be printing to the same
  // stream.
  void say(const std::string& line) { run_.err.write("[twitter] " + line + "\n"); }

  // The id cache and the checkpoint only save requests: a failure of either
  // is told and the task goes on without it (the id is looked up, every
  // recent post is asked for).
  void failed(std::string_view what, const Error& e) {
    say(shown_ + ": " + std::string(what) + " failed: " + text::for_terminal(e.message()));
  }

  // Asks the cache first and the service second. A cached value that is not numeric counts as a
  // miss, and the upsert after a successful lookup replaces it.
  std::optional<std::string> user_id_of(db::Connection& conn) {
    try {
      std::optional<std::string> cached = get_cached_twitter_user(conn, name_);
      // Only digits go into a request path; anything else is asked again.
      if (cached && all_digits(*cached)) return cached;
    } catch (const Error& e) {
      failed("user id cache read", e);
    }
    http::Response resp;
    try {
      resp = run_.client->get(run_.endpoints.api_base + "/2/users/by/username/" + percent_encode(name_),
                              bearer_header(run_.token));
    } catch (const Error& e) {
      // Unlike the timeline request, this lookup is tried once: a client error or a status that is
      // not ok, 429 included, ends the task.
      throw TaskFailure{text::for_terminal(e.message())};
    }
    if (!resp.ok()) throw TaskFailure{"resolve id failed " + resp.status_text() + " " + body_text(resp)};
    nlohmann::json body;
    try {
      body = nlohmann::json::parse(resp.body);
    } catch (const nlohmann::json::exception& e) {
      say(shown_ + " json: " + e.what());
      return std::nullopt;
    }
    const nlohmann::json* id = nullptr;
    // Each level is tested before it is indexed, because operator[] on a non-const json throws for
    // a string or an array and inserts a key that is absent. A reply without "data" leaves id
    // null.
    if (body.is_object() && body.contains("data") && body["data"].is_object() && body["data"].contains("id")) {
      id = &body["data"]["id"];
    }
    if (id == nullptr || !id->is_string()) throw TaskFailure{"no id in response"};
    const std::string user_id = id->get<std::string>();
    // Tested before the cache write, so an unusable id is neither stored nor put into the timeline
    // path.
    if (!all_digits(user_id)) throw TaskFailure{"user id in response is not numeric"};
    try {
      cache_twitter_user(conn, name_, user_id);
    } catch (const Error& e) {
      failed("user id cache write", e);
    }
    return user_id;
  }

  static std::string body_text(const http::Response& resp) { return http::body_excerpt(resp); }

  std::string timeline_url(db::Connection& conn, const std::string& user_id) {
    std::optional<std::string> since;
    try {
      since = get_twitter_checkpoint(conn, label());
    } catch (const Error& e) {
      failed("checkpoint read", e);
    }
    std::vector<std::pair<std::string, std::string>> params{
        {"max_results", std::to_string(std::clamp<std::uint64_t>(options_.max_results, 5, 100))},
        {"tweet.fields", "created_at,author_id,lang"}};
    // Both options on give "retweets,replies". With both off the parameter is left out altogether.
    std::string exclude;
    if (options_.exclude_retweets) exclude = "retweets";
    if (options_.exclude_replies) exclude += exclude.empty() ? "replies" : ",replies";
    if (!exclude.empty()) params.emplace_back("exclude", exclude);
    // Without a numeric checkpoint the request has no lower bound, just as on an account's first
    // run.
    if (since && all_digits(*since)) params.emplace_back("since_id", *since);
    return run_.endpoints.api_base + "/2/users/" + user_id + "/tweets?" + query_string(params);
  }

  // Repeats the request until it succeeds or a TaskFailure is thrown. Client errors and 429 lead
  // to a wait and another try; other statuses fail at once. `attempt` counts every request and
  // `limited` only the 429 replies, so rate-limited rounds also use up the five attempts after
  // which a client error is final.
  http::Response fetch(const std::string& url) {
    int attempt = 0;
    int limited = 0;
    for (;;) {
      ++attempt;
      http::Response resp;
      try {
        resp = run_.client->get(url, bearer_header(run_.token));
      } catch (const Error& e) {
        // The first four attempts are followed by waits of 2, 4, 8 and 16 seconds; an error on the
        // fifth or a later one is thrown.
        if (attempt >= 5) throw TaskFailure{text::for_terminal(e.message())};
        const std::int64_t wait = std::int64_t{1} << attempt;
        say("error: " + text::for_terminal(e.message()) + " \xE2\x80\x94 retry " + std::to_string(wait) + "s");
        sleep(wait);
        continue;
      }
      if (resp.ok()) return resp;
      switch (resp.status) {
        case 429: {
          // With max_rounds at 5, five waits are made and the sixth 429 throws, so the number in
          // the message is the number of waits done.
          if (++limited > bounds_.max_rounds) {
            throw TaskFailure{"Twitter 429 Too Many Requests \xE2\x80\x93 still rate limited after " +
                              std::to_string(bounds_.max_rounds) + " waits"};
          }
          std::int64_t wait = 0;
          if (std::optional<std::int64_t> reset = reset_time(resp.header("x-rate-limit-reset"))) {
            const std::int64_t now = unix_now(run_.seams);
            // Waits until two seconds past the reset: a reset at 1000 with the clock at 940 gives
            // 62 seconds. A reset already reached gives 5. The inner min leaves room for the added
            // 2 when reset_time has saturated, which would otherwise overflow.
            wait = *reset > now ? std::min(*reset - now, INT64_MAX - 2) + 2 : 5;
            wait = std::min(wait, bounds_.max_wait_seconds);
            say("429 \xE2\x80\x94 sleeping " + std::to_string(wait) + "s");
          } else {
            // Without a usable header the wait doubles with the attempt number, from 2 seconds up
            // to 64. Capping the exponent also keeps the shift in range however many rounds the
            // bounds allow.
            wait = std::int64_t{1} << std::min(attempt, 6);
            wait = std::min(wait, bounds_.max_wait_seconds);
            say("429 \xE2\x80\x94 backoff " + std::to_string(wait) + "s");
          }
          sleep(wait);
          // Inside the switch, continue applies to the enclosing for loop and so sends the request
          // again.
          continue;
        }
        case 401:
          throw TaskFailure{"Twitter 401 Unauthorized \xE2\x80\x93 token/app lacks access. " + body_text(resp)};
        case 403:
          throw TaskFailure{"Twitter 403 Forbidden \xE2\x80\x93 plan/permissions block endpoint. " + body_text(resp)};
        default:
          throw TaskFailure{"Twitter HTTP " + resp.status_text() + ": " + body_text(resp)};
      }
    }
  }

  void sleep(std::int64_t seconds) { run_.seams.sleeper->sleep_for(std::chrono::seconds(seconds)); }

  // Makes the single timeline request and stores its posts before touching the checkpoint. No
  // further page is asked for.
  void read_timeline(db::Connection& conn, const std::string& user_id) {
    const http::Response resp = fetch(timeline_url(conn, user_id));
    nlohmann::json body;
    try {
      body = nlohmann::json::parse(resp.body);
    } catch (const nlohmann::json::exception& e) {
      return say(shown_ + " json: " + e.what());
    }
    // Stands in when the reply has no "data" array, so the code below runs unchanged and reports 0
    // tweets. It must outlive `data`, which may point at it.
    const nlohmann::json empty = nlohmann::json::array();
    const nlohmann::json* data = &empty;
    std::optional<std::string> newest;
    if (body.is_object()) {
      if (auto d = body.find("data"); d != body.end() && d->is_array()) data = &*d;
      if (auto m = body.find("meta"); m != body.end() && m->is_object()) {
        // When the reply names no newest id, `newest` stays empty and the stored checkpoint is
        // left as it is.
        if (auto n = m->find("newest_id"); n != m->end() && n->is_string()) newest = n->get<std::string>();
      }
    }
    // Taken once, so that all posts of this response get the same time.
    const std::string now = timeutil::to_rfc3339(timeutil::now());
    PostWriter writer(conn, run_.endpoints.site_base);
    const auto outcomes = writer.store_all(*data, label(), [&now] { return now; });
    const auto stored = std::count(outcomes.begin(), outcomes.end(), PostWriter::Outcome::stored);
    const bool lost = std::find(outcomes.begin(), outcomes.end(), PostWriter::Outcome::failed) != outcomes.end();
    // A post that failed to store is asked for again next time.
    if (newest && !lost) {
      // The posts are already stored here, so a failed write only means that the next run asks
      // from the older checkpoint again.
      try {
        set_twitter_checkpoint(conn, label(), *newest);
      } catch (const Error& e) {
        failed("checkpoint write", e);
      }
    }
    run_.out.write("[+] Twitter @" + shown_ + ": " + std::to_string(stored) + " tweets stored\n");
  }

  // Key of the checkpoint row, also passed to the writer with the posts. The name goes in as
  // given: abc_1 yields "twitter:@abc_1". Changing this form would orphan the stored checkpoints.
  std::string label() const { return "twitter:@" + name_; }

  // The reference members belong to the caller and must outlive the task; twitter_user_task builds
  // and runs it in one expression.
  const std::string& name_;
  const std::string shown_;
  const TimelineOptions& options_;
  const TwitterRun& run_;
  const RateLimitBounds& bounds_;
};

}  // namespace

// A row whose since_id is NULL reads the same as no row.
std::optional<std::string> get_twitter_checkpoint(db::Connection& conn, const std::string& label) {
  return read_one(conn, "SELECT since_id FROM twitter_checkpoints WHERE label=?1 AND since_id IS NOT NULL", label);
}

// Replaces the stored id without comparing the two, so a smaller id would move the checkpoint
// back.
void set_twitter_checkpoint(db::Connection& conn, const std::string& label, const std::string& since_id) {
  conn.execute(
      "INSERT INTO twitter_checkpoints(label, since_id) VALUES (?1,?2) "
      "ON CONFLICT(label) DO UPDATE SET since_id=excluded.since_id",
      label, since_id);
}

std::optional<std::string> get_cached_twitter_user(db::Connection& conn, const std::string& username) {
  return read_one(conn, "SELECT user_id FROM twitter_users WHERE username=?1", username);
}

void cache_twitter_user(db::Connection& conn, const std::string& username, const std::string& user_id) {
  conn.execute(
      "INSERT INTO twitter_users(username, user_id) VALUES (?1,?2) "
      "ON CONFLICT(username) DO UPDATE SET user_id=excluded.user_id",
      username, user_id);
}

// Explicit ASCII ranges keep the result independent of the locale. The length is counted in bytes,
// and a byte of a multi-byte character fails the test.
bool is_account_name(std::string_view name) {
  if (name.empty() || name.size() > 15) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

void twitter_user_task(const std::string& username, const TimelineOptions& options, const TwitterRun& run,
                       const RateLimitBounds& bounds) {
  UserTask(username, options, run, bounds)();
}

void run_twitter_user_ingest(const std::vector<std::string>& users, const TimelineOptions& options,
                             std::size_t concurrency, const TwitterRun& run, const RateLimitBounds& bounds) {
  // The lambda holds references, so the tasks must be finished by the time run_twitter_tasks
  // returns.
  run_twitter_tasks(users, concurrency, run.err,
                    [&](std::size_t i) { twitter_user_task(users[i], options, run, bounds); });
}

}  // namespace velka::ingest
