#include "velka-ti/ingest/single_feed.h"

#include <optional>
#include <ostream>

#include "shared/core/db.h"
#include "shared/core/error.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "velka-ti/ingest/article_store.h"
#include "velka-ti/ingest/feed.h"
#include "velka-ti/ingest/feed_entry.h"
#include "velka-ti/ingest/line_stream.h"
#include "velka-ti/ingest/page_fetch.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/summarizer/main_text.h"

namespace velka::ingest {

namespace {

// The body bytes go to the parser with the response's Content-Type, so the
// feed is decoded as in every feed run (byte-order mark, charset, XML
// declaration), and its relative links resolve against the URL it came
// from after redirects.
Feed download_feed(const http::Client& client, const std::string& feed_url) {
  http::Response response = client.get(feed_url);
  response.check_status();
  return parse_feed(response.body, response.content_type, response.url);
}

// The entry steps of the single-feed run: one plain GET, the main text,
// rules only; a missing item or a failed rule harvest ends the run.
class SingleFeedSteps final : public EntrySteps {
 public:
  SingleFeedSteps(const http::Client& client, const std::string& feed_url, db::Connection& conn,
                  std::ostream& out, std::ostream& err)
      : client_(client), feed_url_(feed_url), conn_(conn), out_(out), err_(err) {}

  // Only http/https links are ever requested: the client refuses any other
  // scheme, which lands here as a failed fetch, so a feed cannot make this
  // program read local files.
  std::optional<std::string> page(const std::string& link) override {
    // A bar usually joins two addresses into one bogus candidate.
    if (link.find('|') != std::string::npos) {
      err_ << "[!] bad url candidate (has '|'): " << link << "  feed=" << feed_url_ << '\n';
      return std::nullopt;
    }
    std::optional<std::string> html;
    if (std::optional<http::Response> r = send_page_get(client_, link, err_, kPageLines)) {
      html = read_page(*r, link, err_, kPageLines, StatusShown::Error);
    }
    if (!html || html->empty()) {
      err_ << "[!] empty html, skipping: " << link << '\n';
      return std::nullopt;
    }
    return html;
  }

  std::optional<std::string> text(const std::string& link, const std::string& page) override {
    std::string text = summarizer::extract_main_text(page);
    if (text::trim(text).empty()) {
      err_ << "[!] no extractable content, skipping: " << link << '\n';
      return std::nullopt;
    }
    return text;
  }

  void stored(std::int64_t id, const std::string& text) override {
    std::size_t added = rules::extract_rules_from_text(conn_, id, text);
    if (added > 0) {
      out_ << "[ingest:url] extracted " << added << " detection artifacts for item_id=" << id << '\n';
    }
  }

  void missing(const std::string& link) override {
    throw Error("no stored item for " + text::for_terminal(link));
  }

  void lookup_failed(const std::string&, const Error& failure) override { throw failure; }

 private:
  const http::Client& client_;
  const std::string& feed_url_;
  db::Connection& conn_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace

void run_single_feed_ingest(const std::string& feed_url, const std::string& db_path,
                            const http::Client& client, std::ostream& out, std::ostream& err) {
  const timeutil::Instant run_time = timeutil::now();
  Feed feed = download_feed(client, feed_url);

  db::Connection conn = store::open_database(db_path);
  apply_schema_unless_busy(conn);

  LineSink out_sink(out);
  LineSink err_sink(err);
  LineStream out_lines(out_sink);
  LineStream err_lines(err_sink);
  const std::string source_name = feed.title ? *feed.title : feed_url;
  const SourceMetaMap no_sources;  // every host as if it had no entry
  SingleFeedSteps steps(client, feed_url, conn, out_lines, err_lines);
  EntryRun run{conn, feed_url, source_name, no_sources, run_time, "[!] upsert failed: ",
               err_lines, steps};
  for (const FeedEntry& entry : feed.entries) ingest_entry(run, entry);
  out_lines << "[+] Ingested: " << source_name << '\n';
}

}  // namespace velka::ingest
