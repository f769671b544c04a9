/*
 * Carries out a parsed subcommand. The overloads of one handler object, told apart by record type,
 * either call a store function on the connection held in the startup state, or pass the global
 * values, the record and that state on to a flow. Store calls that produce a listing write it to
 * standard output themselves; for exports and changes, the handler may print a "[+]" line once the
 * call has returned. Output is flushed at the end.
 */
#include "velka-ti/cli/dispatch.h"

#include <cstdint>
#include <iostream>
#include <limits>

#include "velka-ti/cli/flows.h"
#include "velka-ti/store/artifacts.h"
#include "velka-ti/store/exports.h"
#include "velka-ti/store/maintenance.h"
#include "velka-ti/store/report.h"
#include "velka-ti/store/tags.h"

namespace velka::cli {

namespace {

// Row limits are unsigned on the command line and signed in SQL; anything
// beyond the signed range is as good as no limit.
std::int64_t sql_limit(std::size_t limit) {
  // With a 64-bit size_t, 18446744073709551615 becomes 9223372036854775807; a plain cast would
  // give -1. Zero stays zero and gets no special meaning here.
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(limit > kMax ? kMax : limit);
}

// The subcommand handlers, one per `Commands` alternative. Each is a short
// call into the subsystem that owns the work.
struct Handlers {
  // Both members are references, so the handler object must not outlive the arguments of dispatch.
  // `s` is not const: flows may change the startup state.
  const Cli& cli;
  Startup& s;

  // Dereferenced without a check, so command_conn must be set before a handler that uses it runs.
  // The flow handlers below don't call this.
  db::Connection& conn() { return *s.command_conn; }

  void operator()(const List& c) { store::list_items(conn(), c.limit, c.include_junk, std::cout); }
  void operator()(const Stats& c) { store::show_stats(conn(), c.days, c.include_junk, std::cout); }
  void operator()(const Retain&) { store::apply_retention(conn()); }
  // Runs at once, with no question to the user at this point. The message comes after the call, so
  // an exception from the reset leaves no claim of success.
  void operator()(const ResetDb&) {
    store::reset_database(conn());
    std::cout << "[+] Database reset (all data removed).\n";
  }

  // The limit is clamped before it reaches the store, while the output path is passed on exactly
  // as typed and repeated in the message.
  void operator()(const Export& c) {
    store::export_items_csv(conn(), c.out, sql_limit(c.limit), c.include_junk);
    std::cout << "[+] Exported to " << c.out << '\n';
  }
  void operator()(const ExportIocs& c) {
    store::export_extracted_iocs(conn(), c.out, sql_limit(c.limit), c.include_junk);
    std::cout << "[+] Exported IOCs to " << c.out << '\n';
  }

  void operator()(const AddTag& c) {
    store::add_tag(conn(), c.item_url, c.name, c.kind);
    std::cout << "[+] Tagged item with " << c.name << " (" << c.kind << ")\n";
  }
  void operator()(const ListTags& c) { store::list_tags(conn(), c.item_url, std::cout); }
  void operator()(const FindByTag& c) {
    store::find_by_tag(conn(), c.name, c.days, c.include_junk, std::cout);
  }

  // `file` and `content` are separate optionals handed over as they are; this handler doesn't
  // check whether both, one or neither was given.
  void operator()(const AddArtifact& c) {
    store::add_artifact(conn(), c.item_url, c.kind, c.name, c.file, c.content);
    std::cout << "[+] Artifact added: kind=" << c.kind << ", name='" << c.name << "'\n";
  }
  void operator()(const ListArtifacts& c) { store::list_artifacts(conn(), c.item_url, std::cout); }
  void operator()(const ExportArtifacts& c) {
    store::export_artifacts(conn(), c.kind, c.out, c.days, c.include_junk, sql_limit(c.limit));
    std::cout << "[+] Exported " << c.kind << " artifacts to " << c.out << '\n';
  }

  // The other subcommands run their flows (flows.h).
  void operator()(const Ingest& c) { flow::ingest(cli, c, s); }
  // The record holds just a URL, so settings such as the timeout can reach the flow only through
  // `cli`.
  void operator()(const IngestSingleFeed& c) { flow::ingest_single_feed(cli, c, s); }
  void operator()(const IngestYesterdayOnly& c) { flow::ingest_yesterday_only(cli, c, s); }
  void operator()(const AutoExport& c) { flow::auto_export(cli, c, s); }
  void operator()(const IngestSingle& c) { flow::ingest_single(cli, c, s); }
  void operator()(const IngestPdfUrl& c) { flow::ingest_pdf_url(cli, c, s); }
  // Here `c` has its own concurrency and timeout beside those in `cli`. The two can differ,
  // because options written before the subcommand name fill `cli` and those after it fill the
  // record.
  void operator()(const IngestTwitter& c) { flow::ingest_twitter(cli, c, s); }
  void operator()(const IngestTwitterUsers& c) { flow::ingest_twitter_users(cli, c, s); }
  void operator()(const IngestOther& c) { flow::ingest_other(cli, c, s); }
  void operator()(const ExtractIocsFromRules& c) { flow::extract_iocs_from_rules(cli, c, s); }
  void operator()(const BackfillTags& c) { flow::backfill_tags(cli, c, s); }
  void operator()(const UpdateTechniques& c) { flow::update_techniques(cli, c, s); }
  void operator()(const IocAdd& c) { flow::ioc_add(cli, c, s); }
  void operator()(const IocImport& c) { flow::ioc_import(cli, c, s); }
  // The record has no fields; its type alone selects the flow.
  void operator()(const EnrichIocs& c) { flow::enrich_iocs(cli, c, s); }
  void operator()(const ExportStix& c) { flow::export_stix(cli, c, s); }
  void operator()(const ExportIocsCsv& c) { flow::export_iocs_csv(cli, c, s); }
  void operator()(const SummarizeBatch& c) { flow::summarize_batch(cli, c, s); }
  void operator()(const SummarizeOne& c) { flow::summarize_one(cli, c, s); }
  void operator()(const TaxiiServe& c) { flow::taxii_serve(cli, c, s); }
  void operator()(const TaxiiIngest& c) { flow::taxii_ingest(cli, c, s); }
  void operator()(const IngestStix& c) { flow::ingest_stix(cli, c, s); }
  void operator()(const BulkImportIocs& c) { flow::bulk_import_iocs(cli, c, s); }
};

}  // namespace

void dispatch(const Cli& cli, Startup& startup) {
  std::visit(Handlers{cli, startup}, cli.command);
  // The messages above end in '\n', which need not flush the stream. An exception from a handler
  // skips this line.
  std::cout.flush();
}

}  // namespace velka::cli
