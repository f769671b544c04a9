#include <iostream>

#include "velka-ti/cli/flows.h"
#include "velka-ti/ingest/sites.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/summarizer/item_summary.h"

namespace velka::cli::flow {

void summarize_batch(const Cli&, const SummarizeBatch&, Startup& s) {
  const std::uint64_t updated =
      summarizer::summarize_pending_items(*s.command_conn, summarizer::kSummaryOptions, summarizer::kBatchLimit);
  std::cout << "[summaries] updated " << updated << " items\n";
}

void summarize_one(const Cli&, const SummarizeOne& c, Startup& s) {
  // A connection of its own, closed when the command ends; the schema is
  // already in place from start-up.
  db::Connection conn = store::open_database(s.db_path_text);
  const summarizer::ItemText item = summarizer::load_item_text(conn, c.id);
  const std::string summary = summarizer::summarize_item(item, summarizer::kSummaryOptions, ingest::kSiteHosts.publishers);
  // Stored whatever it is, the empty text included: a summary is derived
  // from the stored text, and an earlier one (junk of a batch run, say)
  // must not outlive a run that finds nothing to say.
  summarizer::store_summary(conn, summary, c.id);
  std::cout << "[summaries] item " << c.id << " summarized.\n";
}

}  // namespace velka::cli::flow
