/*
 * Fetches one page, works out its metadata and main text, and stores the article together with the
 * detection rules found in that text. The page request and its status check come first, so their
 * failure ends the run before anything is written. The rules come last because they are attached
 * to the id of the row the upsert has just left behind.
 */
#include "velka-ti/ingest/single_page.h"

#include <ostream>

#include "shared/core/db.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/amp_extract.h"
#include "velka-ti/ingest/article_store.h"
#include "velka-ti/ingest/document_url.h"
#include "velka-ti/ingest/page_fetch.h"
#include "velka-ti/ingest/page_meta.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/summarizer/main_text.h"

namespace velka::ingest {

namespace {

constexpr std::string_view kNoHostLabel = "Manual";

}  // namespace

void ingest_single_page(const std::string& url, const std::optional<std::string>& source,
                        const std::string& db_path, const http::Client& client, std::ostream& out,
                        const SiteHosts& sites) {
  // Taken before the request, so the stored time marks the start of the run and not the arrival of
  // the response.
  const timeutil::Instant fetched_at = timeutil::now();
  http::Response response = client.get(url, {{"Accept", kPageAccept}});
  response.check_status();
  const std::string html = response.text();

  const PageMeta meta = extract_page_meta(html);
  std::string text = summarizer::extract_main_text(html);

  // Opened only now: a page that cannot be fetched never touches the
  // database.
  db::Connection conn = store::open_database(db_path);
  store::apply_schema(conn);

  // A URL that does not parse is no error here: the fallback label is passed along and the vendor
  // extraction is skipped.
  const std::optional<Url> parsed = Url::try_parse(url);
  const std::string label = document_source_label(source, parsed, kNoHostLabel);
  const std::string source_url = document_source_url(url, parsed, kNoHostLabel);
  if (parsed && routes_to_vendor_extraction(url, sites)) {
    // The result replaces the text before the upsert, so the stored article and the harvested
    // rules come from the same wording.
    text = extract_page(std::move(text), client, *parsed, html, sites);
  }

  upsert_article(conn, label, source_url, url, meta.title, meta.author, meta.published_at, fetched_at, text);
  // Looked up by URL because an upsert that updates an existing row inserts nothing, so the
  // connection's last insert id would not name that row.
  const std::int64_t id = stored_article_id(conn, url);
  const std::size_t added = rules::extract_rules_from_text(conn, id, text);
  if (added > 0) {
    out << "[ingest:url] extracted " << added << " detection artifacts for item_id=" << id << '\n';
  }
  out << "[ingest:url] source='" << text::for_terminal(label) << "' url=" << text::for_terminal(url) << " title='"
      << (meta.title ? text::for_terminal(*meta.title) : std::string("<none>")) << "'\n";
}

}  // namespace velka::ingest
