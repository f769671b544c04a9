/*
 * Takes one feed from download to stored articles. run_task fetches and parses the feed, opens a
 * database connection for the task, then hands the entries in feed order to ingest_entry together
 * with a TaskSteps object that supplies the page, text and follow-up steps. Tagging goes to the
 * shared ItemTagging pool and overlaps the task's own work, while rules are extracted on the
 * task's connection. A failure for which stops_run holds is recorded in the shared RunStop, which
 * tasks check before each entry.
 */
#include "velka-ti/ingest/feed_task.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/amp_extract.h"
#include "velka-ti/ingest/fetch_feed.h"
#include "velka-ti/ingest/guarded_fetch.h"
#include "velka-ti/ingest/page_fetch.h"
#include "velka-ti/ingest/selector_text.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/rules/tag_item_cves_malware.h"
#include "velka-ti/store/schema.h"

namespace velka::ingest {

void RunStop::stop(const Error& failure) {
  std::lock_guard lock(mutex_);
  // When several tasks fail at about the same time, the run reports the one that took the lock
  // first.
  if (!failure_) failure_ = failure;
  // Stored after failure_ and with release order, so a thread that sees stopped() return true also
  // finds failure() filled.
  stopped_.store(true, std::memory_order_release);
}

std::optional<Error> RunStop::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

FeedWindow yesterday_window(timeutil::Instant now) {
  using namespace std::chrono;
  // Rounds down to midnight: a now of 2025-03-10 14:30 gives end 2025-03-10 00:00 and start
  // 2025-03-09 00:00.
  const timeutil::Instant end = floor<days>(now);
  return {end - seconds(86400), end};
}

std::optional<timeutil::Instant> entry_date(const FeedEntry& entry) {
  return entry.published ? entry.published : entry.updated;
}

// The vector gets its full size here and is not resized later, so a reference to a slot stays
// valid while jobs run.
ItemTagging::ItemTagging(std::string db_path, std::size_t workers)
    : db_path_(std::move(db_path)), connections_(std::max<std::size_t>(workers, 1)), pool_(workers) {}

std::future<void> ItemTagging::submit(std::int64_t item_id) {
  return pool_.submit([this, item_id](std::size_t worker) {
    std::optional<db::Connection>& conn = connections_[worker];
    if (!conn) {
      db::Connection opened = store::open_database(db_path_);
      opened.execute_batch("PRAGMA synchronous=NORMAL");
      conn.emplace(std::move(opened));
    }
    rules::tag_item_cves_malware(*conn, item_id, rules::process_family_matchers());
  });
}

namespace {

// How the two task forms differ.
struct TaskForm {
  std::string_view prefix;           // of the feed-level lines
  std::string_view rules_failed;     // start of the rule-failure line
  bool selector_text_wins_on_theme;  // second selector pass on the theme host
};

constexpr TaskForm kAllForm{"[ingest-all]", "[rules] extraction failed item_id=", false};
constexpr TaskForm kWindowForm{"[ingest]", "[rules] extract failed item_id=", true};

// The entry steps of one running task, with its connection, its two line
// streams and the tagging job it has in flight.
class TaskSteps final : public EntrySteps {
 public:
  TaskSteps(const TaskForm& form, const FeedTask& task, FeedRunShared& shared, db::Connection& conn,
            LineStream& out, LineStream& err)
      : form_(form), task_(task), shared_(shared), conn_(conn), out_(out), err_(err) {}

  std::optional<std::string> page(const std::string& link) override;
  std::optional<std::string> text(const std::string& link, const std::string& page) override;
  void stored(std::int64_t id, const std::string& text) override;
  void missing(const std::string&) override {}
  void lookup_failed(const std::string& link, const Error& failure) override {
    err_ << form_.prefix << " item lookup failed for " << link << ": " << failure.one_line() << '\n';
  }

  // Waits for the tagging job in flight and reports its failure; a full
  // disk is thrown instead, as it ends the run.
  void finish_tagging();

 private:
  // Borrowed, not owned: run_task keeps the task, the connection and both line streams alive
  // longer than this object.
  const TaskForm& form_;
  const FeedTask& task_;
  FeedRunShared& shared_;
  db::Connection& conn_;
  LineStream& out_;
  LineStream& err_;
  // Valid only between submitting a job and collecting its result in finish_tagging.
  std::future<void> tagging_;
  // The item of the job in tagging_, kept for the failure line because the future carries only the
  // outcome.
  std::int64_t tagging_id_ = 0;
};

void TaskSteps::finish_tagging() {
  if (!tagging_.valid()) return;
  // Leaves tagging_ invalid however get() ends, so a later call returns at once.
  std::future<void> job = std::move(tagging_);
  try {
    job.get();
  } catch (const Error& e) {
    if (stops_run(e)) throw;
    err_ << "[tags] tagging failed item_id=" << tagging_id_ << ": " << e.one_line() << '\n';
  } catch (const std::exception& e) {
    err_ << "[tags] tagging failed item_id=" << tagging_id_ << ": " << e.what() << '\n';
  }
}

// The page text of an entry, or nothing when the entry is to be skipped
// (only the guarded path skips; a failed plain fetch gives "").
std::optional<std::string> TaskSteps::page(const std::string& link) {
  const http::Client& client = *task_.client;
  if (!routes_to_guarded_fetch(link, shared_.sites)) {
    return fetch_page_plain(client, link, err_, shared_.sleeper);
  }
  // Declared outside the try blocks so that a failed request and a failed body decoding each get
  // their own message.
  http::Response response;
  try {
    response = fetch_page_guarded(client, link, shared_.sleeper, shared_.sites);
  } catch (const Error& e) {
    err_ << "[!] Fetch error (BC guard): " << link << " -> " << e.message() << '\n';
    return std::nullopt;
  }
  try {
    return response.text();
  } catch (const Error& e) {
    err_ << "[!] read body (BC) failed: " << link << " -> " << e.message() << '\n';
    return std::nullopt;
  }
}

// Works in up to three steps: the general selection, the selector pass on the theme host for the
// window form, and the vendor blog extraction, which starts from the text chosen so far.
std::optional<std::string> TaskSteps::text(const std::string& link, const std::string& page) {
  const SiteHosts& sites = shared_.sites;
  std::string text = select_article_text(link, page, sites);
  std::optional<Url> url = Url::try_parse(link);
  // Without a parsed URL there is no host to compare, so the general selection stands.
  if (!url) return text;
  std::optional<std::string_view> domain;
  if (url->domain) domain = *url->domain;
  if (form_.selector_text_wins_on_theme && !sites.theme_news_host.empty() &&
      url->host == sites.theme_news_host) {
    std::string selected = extract_by_selectors(domain, page, sites);
    // A blank selector result keeps the earlier text, so a page on which the selectors find
    // nothing does not lose its article.
    if (!text::trim(selected).empty()) text = std::move(selected);
  }
  if (is_vendor_blog_host(domain, sites)) {
    text = extract_page(std::move(text), *task_.client, *url, page, sites);
  }
  return text;
}

// Tags (on the pool, overlapping the next entry's fetch) and rules.
void TaskSteps::stored(std::int64_t id, const std::string& text) {
  // tagging_ holds a single future, so the previous job's result has to be collected before it is
  // overwritten, or its failure would go unreported.
  finish_tagging();
  tagging_ = shared_.tagging.submit(id);
  tagging_id_ = id;
  std::size_t added = 0;
  try {
    added = rules::extract_rules_from_text(conn_, id, text);
  } catch (const Error& e) {
    if (stops_run(e)) throw;
    err_ << form_.rules_failed << id << ": " << e.one_line() << '\n';
    // Ends only the rule step; the tagging job submitted above still runs.
    return;
  }
  if (added > 0) out_ << "[rules] item_id=" << id << " added=" << added << '\n';
}

bool in_window(const FeedTask& task, const FeedEntry& entry) {
  if (!task.window) return true;
  std::optional<timeutil::Instant> date = entry_date(entry);
  return date && task.window->contains(*date);
}

// The closing line with the source name is printed only after the whole entry list was gone
// through; each early return skips it.
void run_task(const TaskForm& form, FeedTask& task, FeedRunShared& shared) {
  LineStream out(shared.out);
  LineStream err(shared.err);
  Feed feed;
  try {
    // Comes before the database is opened, so a feed that cannot be read costs no connection.
    feed = fetch_and_parse(*task.client, task.feed_url);
  } catch (const Error& e) {
    err << form.prefix << " fetch_and_parse failed for " << task.feed_url << ": " << e.message() << '\n';
    return;
  }
  std::string source_name = feed_source_name(feed.title, task.feed_url, shared.sites);

  std::optional<db::Connection> conn;
  try {
    conn = store::open_database(task.db_path);
    apply_schema_unless_busy(*conn);
  } catch (const Error& e) {
    if (stops_run(e)) {
      shared.stop.stop(e);
      return;
    }
    err << form.prefix << " SQLite open failed for " << task.db_path << ": " << e.message() << '\n';
    return;
  }

  TaskSteps steps(form, task, shared, *conn, out, err);
  const std::string upsert_failed = std::string(form.prefix) + " upsert failed: ";
  EntryRun run{*conn, task.feed_url, source_name, task.source_meta, task.fetched_at, upsert_failed,
               err, steps};
  try {
    for (const FeedEntry& entry : feed.entries) {
      if (shared.stop.stopped()) return;
      if (in_window(task, entry)) ingest_entry(run, entry);
    }
    // The last entry has no successor whose stored() call would collect its job. The call sits
    // inside the try because this job, too, can report a failure that stops the run.
    steps.finish_tagging();
  } catch (const Error& e) {
    // Other errors leave the task and end this feed only; run_feed_tasks catches and prints them.
    if (!stops_run(e)) throw;
    shared.stop.stop(e);
    return;
  }
  out << form.prefix << ' ' << source_name << '\n';
}

}  // namespace

// The parameter owns the semaphore permit, so the permit is held until the task ends unless
// released earlier.
void ingest_feed_all_task(FeedTask task, FeedRunShared& shared) {
  // in_window reads an unset window as "keep every entry".
  task.window.reset();
  run_task(kAllForm, task, shared);
}

void ingest_feed_window_task(FeedTask task, FeedRunShared& shared) {
  run_task(kWindowForm, task, shared);
}

}  // namespace velka::ingest
