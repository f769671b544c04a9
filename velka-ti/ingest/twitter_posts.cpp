/*
 * Provides the steps shared by the X tasks, from building a request to storing the posts it
 * returned. PostWriter::store_all wraps one response in a single transaction, and store gives each
 * post a savepoint inside it, so a bad post is undone alone. An outcome of stored is therefore
 * provisional until the commit succeeds. The writer keeps a reference to the caller's connection,
 * which must outlive it.
 */
#include "velka-ti/ingest/twitter_posts.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "shared/core/error.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/feed_runner.h"
#include "velka-ti/ioc/store_iocs.h"
#include "velka-ti/store/items.h"
#include "velka-ti/store/schema.h"

namespace velka::ingest {

namespace {

// Ten columns take nine parameters, because is_junk is written as a literal 0; the bind_all call
// in store must keep this order.
constexpr std::string_view kInsertSql =
    "INSERT INTO items(source, source_url, item_url, title, author, published_at, first_seen_at, is_junk, "
    "country, confidence) VALUES(?1,?2,?3,?4,?5,?6,?7,0,?8,?9)";

}  // namespace

XEndpoints x_endpoints(const std::optional<std::string>& api_base_override) {
  XEndpoints e;
  if (!api_base_override) return e;
  if (!is_https_or_loopback(*api_base_override)) {
    throw Error("VELKA_TI_X_API_BASE must be an https URL, or an http URL of a loopback address");
  }
  std::string base = *api_base_override;
  while (base.ends_with('/')) base.pop_back();
  e.api_base = std::move(base);
  return e;
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string q;
  for (const auto& [name, value] : params) {
    if (!q.empty()) q += '&';
    // Encoding keeps a value from changing the shape of the URL: a raw '#' would begin the
    // fragment, so "#a lang:en" is sent as "%23a%20lang%3Aen".
    q += percent_encode(name) + "=" + percent_encode(value);
  }
  return q;
}

std::int64_t unix_now(const TwitterSeams& seams) {
  if (seams.unix_now) return seams.unix_now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

db::Connection open_task_database(const std::string& path) {
  db::Connection conn = store::open_database(path);
  try {
    store::apply_schema(conn);
  } catch (const Error&) {
  }
  return conn;
}

http::Headers bearer_header(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

std::string post_title(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  // A shorter line means a line feed was found, and only then is the carriage return part of the
  // line ending: "a\r\nb" gives "a", while "a\r" alone stays as it is.
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

PostWriter::PostWriter(db::Connection& conn, std::string site_base)
    : conn_(conn), site_base_(std::move(site_base)) {}

PostWriter::Outcome PostWriter::store(const nlohmann::json& post, std::string_view source,
                                      std::string_view first_seen_at) {
  if (!post.is_object()) return Outcome::not_a_post;
  const auto id = post.find("id");
  const auto text = post.find("text");
  // The types are checked up front because get_ref throws the JSON library's own exception on a
  // mismatch, which the handlers for Error below are not written for. An id of 123 is refused,
  // "123" is accepted.
  if (id == post.end() || text == post.end() || !id->is_string() || !text->is_string()) {
    return Outcome::not_a_post;
  }
  const std::string& body = text->get_ref<const std::string&>();
  const std::string item_url = site_base_ + "/i/web/status/" + id->get_ref<const std::string&>();
  std::optional<std::string> published_at;
  // A missing time stays absent, whereas a missing author becomes an empty text.
  if (auto t = post.find("created_at"); t != post.end() && t->is_string()) published_at = t->get<std::string>();
  std::string author;
  if (auto a = post.find("author_id"); a != post.end() && a->is_string()) author = a->get<std::string>();

  try {
    if (store::find_item_id_by_url(conn_, item_url)) return Outcome::already_stored;
  } catch (const Error&) {
    // The insert below meets the same item URL and decides.
  }
  try {
    conn_.execute_batch("SAVEPOINT post");
  } catch (const Error&) {
    return Outcome::failed;
  }
  // Declared outside the try block so that the handler can reach it; it stays null when preparing
  // the statement is what failed.
  db::Statement* insert = nullptr;
  try {
    insert = &conn_.cached(kInsertSql);
    insert->bind_all(source, site_base_, item_url, post_title(body), author, published_at, first_seen_at,
                     std::string_view(""), std::string_view("Medium"));
    insert->run();
    insert->reset();
    // The row id is read as an argument, before the indicator inserts can change the connection's
    // last insert id.
    ioc::extract_and_store_iocs(conn_, conn_.last_insert_rowid(), body, first_seen_at);
    conn_.execute_batch("RELEASE post");
    return Outcome::stored;
  } catch (const Error& e) {
    // The statement is cached and used again for the next post, so it must be reset on the failing
    // path as well.
    if (insert) insert->reset();
    try {
      // ROLLBACK TO undoes the changes but leaves the savepoint open; without the RELEASE the next
      // post's savepoint would nest inside it.
      conn_.execute_batch("ROLLBACK TO post; RELEASE post");
    } catch (const Error&) {
    }
    const auto* db_error = dynamic_cast<const db::DbError*>(&e);
    // The same post may have been stored by another run since the lookup.
    return db_error && db_error->unique_violation() ? Outcome::already_stored : Outcome::failed;
  }
}

std::vector<PostWriter::Outcome> PostWriter::store_all(const nlohmann::json& posts, std::string_view source,
                                                       const std::function<std::string()>& first_seen_at) {
  std::vector<Outcome> outcomes;
  if (!posts.is_array()) return outcomes;
  outcomes.reserve(posts.size());
  // Immediate: the lookups below read the state the inserts then write to.
  std::optional<db::Transaction> tx;
  try {
    tx.emplace(conn_, db::Transaction::Mode::kImmediate);
  } catch (const Error&) {
  }
  for (const nlohmann::json& post : posts) {
    // Without the outer transaction nothing is stored: each savepoint would otherwise act as a
    // transaction of its own and commit on release.
    outcomes.push_back(tx ? store(post, source, first_seen_at()) : Outcome::failed);
  }
  if (!tx) return outcomes;
  try {
    tx->commit();
  } catch (const Error&) {
    for (Outcome& o : outcomes) {
      // The other outcomes kept no rows of their own, so the lost commit does not alter them.
      if (o == Outcome::stored) o = Outcome::failed;
    }
  }
  return outcomes;
}

void run_twitter_tasks(const std::vector<std::string>& names, std::size_t concurrency, LineSink& err,
                       const std::function<void(std::size_t)>& body) {
  // The feed runner hands each call a reference into `names`, which gives
  // the task's index back.
  run_feed_tasks(names, concurrency, "[twitter]", err, [&](const std::string& name, SemaphorePermit permit) {
    // Holds the permit in this scope until body returns or throws, which keeps the slot taken for
    // as long as the task runs.
    const SemaphorePermit held = std::move(permit);
    body(static_cast<std::size_t>(&name - names.data()));
  });
}

}  // namespace velka::ingest
