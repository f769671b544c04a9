#include "velka-ti/ingest/single_feed.h"

#include <optional>
#include <ostream>

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "velka-ti/ingest/article_store.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/summarizer/main_text.h"

namespace velka::ingest {

namespace {

constexpr std::string_view kFindItemIdSql = "SELECT id FROM items WHERE item_url = ?1";

// The body bytes go to the parser with the response's Content-Type, so the
// feed is decoded as in every feed run (byte-order mark, charset, XML
// declaration), and its relative links resolve against the URL it came
// from after redirects.
Feed download_feed(const http::Client& client, const std::string& feed_url) {
  http::Response response = client.get(feed_url);
  response.check_status();
  return parse_feed(response.body, response.content_type, response.url);
}

// What every entry of the run shares.
struct FeedRun {
  const http::Client& client;
  const std::string& feed_url;
  std::string source_name;
  timeutil::Instant run_time;
  db::Connection& conn;
  std::optional<db::Statement> find_id;  // prepared on first use, then reused
  std::ostream& out;
  std::ostream& err;
};

// The page body, or "" after the failure line. Only http/https links are
// ever requested: the client refuses any other scheme, which lands here as a
// failed fetch, so a feed cannot make this program read local files.
std::string fetch_page(const http::Client& client, const std::string& link, std::ostream& err) {
  http::Response response;
  try {
    response = client.get(link);
  } catch (const Error& e) {
    err << "[!] fetch failed: " << link << " -> " << e.message() << '\n';
    return {};
  }
  try {
    response.check_status();
  } catch (const Error& e) {
    err << "[!] bad status: " << link << " -> " << e.message() << '\n';
    return {};
  }
  try {
    return response.text();
  } catch (const Error& e) {
    err << "[!] read body failed: " << link << " -> " << e.message() << '\n';
    return {};
  }
}

std::int64_t find_item_id(FeedRun& run, const std::string& link) {
  if (!run.find_id) run.find_id = run.conn.prepare(kFindItemIdSql);
  db::Statement& st = *run.find_id;
  st.reset();
  st.bind(1, link);
  if (!st.step()) {
    st.reset();
    throw Error("no stored item for " + link);
  }
  std::int64_t id = st.column_int64(0);
  st.reset();
  return id;
}

void ingest_entry(FeedRun& run, const FeedEntry& entry) {
  std::optional<std::string> link = entry_link(entry);
  if (!link) {
    run.err << "[!] entry without link in " << run.feed_url << '\n';
    return;
  }
  // A bar usually joins two addresses into one bogus candidate.
  if (link->find('|') != std::string::npos) {
    run.err << "[!] bad url candidate (has '|'): " << *link << "  feed=" << run.feed_url << '\n';
    return;
  }
  std::string html = fetch_page(run.client, *link, run.err);
  if (html.empty()) {
    run.err << "[!] empty html, skipping: " << *link << '\n';
    return;
  }
  std::string text;
  try {
    text = summarizer::extract_main_text(html);
  } catch (const Error& e) {
    run.err << "[!] parse failed: " << *link << " -> " << e.message() << '\n';
    return;
  }
  if (text::trim(text).empty()) {
    run.err << "[!] no extractable content, skipping: " << *link << '\n';
    return;
  }
  try {
    upsert_entry(run.conn, run.source_name, run.feed_url, entry, SourceMetaMap{}, run.run_time, text);
  } catch (const Error& e) {
    // The look-up below decides whether the run can go on.
    run.err << "[!] upsert failed: " << e.message() << '\n';
  }
  std::int64_t id = find_item_id(run, *link);
  std::size_t added = rules::extract_rules_from_text(run.conn, id, text);
  if (added > 0) {
    run.out << "[ingest:url] extracted " << added << " detection artifacts for item_id=" << id << '\n';
  }
}

}  // namespace

void run_single_feed_ingest(const std::string& feed_url, const std::string& db_path,
                            const http::Client& client, std::ostream& out, std::ostream& err) {
  const timeutil::Instant run_time = timeutil::now();
  Feed feed = download_feed(client, feed_url);

  db::Connection conn = store::open_database(db_path);
  try {
    store::apply_schema(conn);
  } catch (const Error&) {
    // A schema batch that fails part-way leaves a usable database in the
    // common cases (an index that already exists in another form); the
    // look-up of the first entry reports a database that is not.
  }

  FeedRun run{client, feed_url, feed.title ? *feed.title : feed_url, run_time, conn, std::nullopt, out, err};
  for (const FeedEntry& entry : feed.entries) ingest_entry(run, entry);
  out << "[+] Ingested: " << run.source_name << '\n';
}

}  // namespace velka::ingest
