#include "velka-ti/ingest/feed_task.h"

#include <utility>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/amp_extract.h"
#include "velka-ti/ingest/article_store.h"
#include "velka-ti/ingest/fetch_feed.h"
#include "velka-ti/ingest/guarded_fetch.h"
#include "velka-ti/ingest/page_fetch.h"
#include "velka-ti/ingest/selector_text.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/rules/tag_item_cves_malware.h"
#include "velka-ti/store/schema.h"

namespace velka::ingest {

FeedPermit FeedPermit::acquire(std::shared_ptr<FeedSemaphore> semaphore) {
  semaphore->acquire();
  FeedPermit permit;
  permit.semaphore_ = std::move(semaphore);
  return permit;
}

FeedPermit& FeedPermit::operator=(FeedPermit&& other) noexcept {
  if (this != &other) {
    release();
    semaphore_ = std::move(other.semaphore_);
  }
  return *this;
}

void FeedPermit::release() noexcept {
  if (semaphore_) {
    semaphore_->release();
    semaphore_.reset();
  }
}

FeedWindow yesterday_window(timeutil::Instant now) {
  using namespace std::chrono;
  const timeutil::Instant end = floor<days>(now);
  return {end - seconds(86400), end};
}

std::optional<timeutil::Instant> entry_date(const FeedEntry& entry) {
  return entry.published ? entry.published : entry.updated;
}

std::optional<std::int64_t> ItemIdLookup::find(const std::string& item_url) {
  try {
    if (!statement_) statement_ = conn_.prepare("SELECT id FROM items WHERE item_url = ?1");
    db::Statement& st = *statement_;
    st.reset();
    st.bind(1, item_url);
    std::optional<std::int64_t> id;
    if (st.step()) id = st.column_int64(0);
    st.reset();
    return id;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::future<void> submit_item_tagging(BlockingPool& pool, const std::string& db_path,
                                      std::int64_t item_id) {
  return pool.submit([db_path, item_id] {
    // The job's own connection, as tag_item_in_db opens it (with the run's
    // lock wait), but with the synchronous level the schema batch gives every other connection of
    // the run: left at FULL, each tagging commit syncs the log to disk while
    // it holds the write lock, and the feed tasks queue behind those syncs.
    db::Connection conn = store::open_database(db_path);
    conn.execute_batch("PRAGMA synchronous=NORMAL");
    rules::tag_item_cves_malware(conn, item_id, rules::process_family_matchers());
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

// One running task: its inputs, its connection, its two line streams and
// the tagging job it has in flight.
struct TaskRun {
  const TaskForm& form;
  const FeedTask& task;
  FeedRunShared& shared;
  db::Connection& conn;
  std::string source_name;
  ItemIdLookup ids;
  LineStream& out;
  LineStream& err;
  std::future<void> tagging;

  // Waits for the tagging job in flight. Its failure is dropped: the tag
  // backfill repairs missing tags, and nothing else of the run needs them.
  void finish_tagging() {
    if (tagging.valid()) tagging.wait();
    tagging = {};
  }
};

// The page text of an entry, or nothing when the entry is to be skipped
// (only the guarded path skips; a failed plain fetch gives "").
std::optional<std::string> fetch_entry_page(TaskRun& run, const std::string& link) {
  const http::Client& client = *run.task.client;
  if (!routes_to_guarded_fetch(link, run.shared.sites)) {
    return fetch_page_plain(client, link, run.err, run.shared.sleeper);
  }
  http::Response response;
  try {
    response = fetch_page_guarded(client, link, run.shared.sleeper, run.shared.sites);
  } catch (const Error& e) {
    run.err << "[!] Fetch error (BC guard): " << link << " -> " << e.message() << '\n';
    return std::nullopt;
  }
  try {
    return response.text();
  } catch (const Error& e) {
    run.err << "[!] read body (BC) failed: " << link << " -> " << e.message() << '\n';
    return std::nullopt;
  }
}

std::string article_text(TaskRun& run, const std::string& link, const std::string& page) {
  const SiteHosts& sites = run.shared.sites;
  std::string text = select_article_text(link, page, sites);
  std::optional<Url> url = Url::try_parse(link);
  if (!url) return text;
  std::optional<std::string_view> domain;
  if (url->domain) domain = *url->domain;
  if (run.form.selector_text_wins_on_theme && !sites.theme_news_host.empty() &&
      url->host == sites.theme_news_host) {
    std::string selected = extract_by_selectors(domain, page, sites);
    if (!text::trim(selected).empty()) text = std::move(selected);
  }
  if (is_vendor_blog_host(domain, sites)) {
    text = extract_page(std::move(text), *run.task.client, *url, page, sites);
  }
  return text;
}

// Storage, tags and rules of one entry whose text is known.
void store_entry(TaskRun& run, const FeedEntry& entry, const std::string& link,
                 const std::string& text) {
  try {
    upsert_entry(run.conn, run.source_name, run.task.feed_url, entry, run.task.source_meta,
                 run.task.fetched_at, text);
  } catch (const Error& e) {
    // An existing row for the link still gets its tags and rules.
    run.err << run.form.prefix << " upsert failed: " << e.message() << '\n';
  }
  std::optional<std::int64_t> id = run.ids.find(link);
  if (!id) return;
  run.finish_tagging();
  run.tagging = submit_item_tagging(run.shared.tagging, run.task.db_path, *id);
  std::size_t added = 0;
  try {
    added = rules::extract_rules_from_text(run.conn, *id, text);
  } catch (const Error& e) {
    run.err << run.form.rules_failed << *id << ": " << e.message() << '\n';
    return;
  }
  if (added > 0) run.out << "[rules] item_id=" << *id << " added=" << added << '\n';
}

void ingest_entry(TaskRun& run, const FeedEntry& entry) {
  if (run.task.window) {
    std::optional<timeutil::Instant> date = entry_date(entry);
    if (!date || !run.task.window->contains(*date)) return;
  }
  std::optional<std::string> link = entry_link(entry);
  if (!link) {
    run.err << "[!] entry without link in " << run.task.feed_url << '\n';
    return;
  }
  std::optional<std::string> page = fetch_entry_page(run, *link);
  if (!page) return;
  std::string text;
  try {
    text = article_text(run, *link, *page);
  } catch (const Error& e) {
    run.err << "[!] parse failed: " << *link << " -> " << e.message() << '\n';
    return;
  }
  store_entry(run, entry, *link, text);
}

void run_task(const TaskForm& form, FeedTask& task, FeedRunShared& shared) {
  LineStream out(shared.out);
  LineStream err(shared.err);
  Feed feed;
  try {
    feed = fetch_and_parse(*task.client, task.feed_url);
  } catch (const Error& e) {
    err << form.prefix << " fetch_and_parse failed for " << task.feed_url << ": " << e.message() << '\n';
    return;
  }
  std::string source_name = feed_source_name(feed.title, task.feed_url, shared.sites);

  std::optional<db::Connection> conn;
  try {
    conn = store::open_database(task.db_path);
  } catch (const Error& e) {
    err << form.prefix << " SQLite open failed for " << task.db_path << ": " << e.message() << '\n';
    return;
  }
  try {
    store::apply_schema(*conn);
  } catch (const Error&) {
    // The run's start-up has laid the schema already; a batch that stops
    // part-way here (say, a lock held too long) changes nothing usable.
  }

  TaskRun run{form, task, shared, *conn, std::move(source_name), ItemIdLookup(*conn), out, err};
  for (const FeedEntry& entry : feed.entries) ingest_entry(run, entry);
  run.finish_tagging();
  out << form.prefix << ' ' << run.source_name << '\n';
}

}  // namespace

void ingest_feed_all_task(FeedTask task, FeedRunShared& shared) {
  task.window.reset();
  run_task(kAllForm, task, shared);
}

void ingest_feed_window_task(FeedTask task, FeedRunShared& shared) {
  run_task(kWindowForm, task, shared);
}

}  // namespace velka::ingest
