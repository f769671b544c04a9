#include "velka-ti/ingest/pdf_ingest.h"

#include <future>
#include <ostream>

#include "shared/core/db.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "shared/core/url.h"
#include "velka-ti/ingest/article_store.h"
#include "velka-ti/ingest/document_readers.h"
#include "velka-ti/ingest/document_url.h"
#include "velka-ti/ingest/pdf_text.h"
#include "velka-ti/ioc/store_iocs.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/store/schema.h"

namespace velka::ingest {

namespace {

constexpr std::string_view kNoHostLabel = "PDF";
constexpr std::string_view kNoPathTitle = "PDF Report";

std::int64_t stored_ioc_count(db::Connection& conn, std::int64_t item_id) {
  db::Statement st = conn.prepare("SELECT COUNT(*) FROM iocs WHERE item_id = ?1");
  st.bind(1, item_id);
  return st.step() ? st.column_int64(0) : 0;
}

}  // namespace

http::ClientOptions pdf_client_options() {
  http::ClientOptions options;
  options.user_agent = "VelKA-CTI/v1.4";
  options.timeout = std::chrono::minutes(10);
  options.low_speed_bytes = 1024;
  options.low_speed_time = std::chrono::seconds(60);
  return options;
}

void ingest_pdf_url(const std::string& url, const std::optional<std::string>& source, const std::string& db_path,
                    const http::Client& client, std::ostream& out) {
  const timeutil::Instant fetched_at = timeutil::now();
  // The PDF reader loads while the report downloads.
  std::future<void> readers = std::async(std::launch::async, detail::load_readers);
  http::Response response = client.get(url);
  response.check_status();
  readers.get();
  const std::string text = pdf_to_text(response.body);

  db::Connection conn = store::open_database(db_path);
  store::apply_schema(conn);

  const std::optional<Url> parsed = Url::try_parse(url);
  const std::string label = document_source_label(source, parsed, kNoHostLabel);
  const std::string source_url = document_source_url(url, parsed, kNoHostLabel);
  const std::string title = url_last_path_segment(parsed).value_or(std::string(kNoPathTitle));

  // Found before the transaction: the write lock is held for the writes
  // only, however long the report.
  const std::vector<rules::FoundRule> found_rules = rules::find_rules_in_text(text);
  const std::vector<ioc::IocCandidate> found_iocs = ioc::extract_iocs(text);

  // The article, its rules and its indicators are written in one
  // transaction. A failure after the article is written still commits the
  // article with what was stored for it before the failure.
  db::Transaction tx(conn, db::Transaction::Mode::kImmediate);
  write_article(conn, label, source_url, url, title, std::nullopt, std::nullopt, fetched_at, text);
  std::int64_t id = 0;
  std::size_t rules_added = 0;
  std::int64_t iocs_added = 0;
  try {
    id = stored_article_id(conn, url);
    rules_added = rules::store_rules(conn, id, found_rules);
    // The list holds every indicator found, repeats of stored ones included;
    // the report line counts the rows this run added.
    const std::int64_t before = stored_ioc_count(conn, id);
    ioc::store_iocs(conn, id, found_iocs, timeutil::to_rfc3339(timeutil::now()));
    iocs_added = stored_ioc_count(conn, id) - before;
  } catch (...) {
    try {
      tx.commit();
    } catch (const Error&) {
      // The first failure is the one to report.
    }
    throw;
  }
  tx.commit();

  out << "[ingest:pdf] item_id=" << id << " extracted_rules=" << rules_added << " extracted_iocs=" << iocs_added
      << " url=" << text::for_terminal(url) << '\n';
}

}  // namespace velka::ingest
