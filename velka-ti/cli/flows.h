#pragma once
// The flows of the subcommands that are not plain database commands, one
// function per subcommand, grouped by the subsystem that does the work
// (flow_<area>.cpp). Each takes its parsed values and the start-up products
// and throws velka::Error when the run must end with status 1.
#include <string>

#include "shared/core/error.h"
#include "velka-ti/cli/commands.h"
#include "velka-ti/cli/startup.h"

namespace velka::cli::flow {

// The error of a subcommand whose subsystem this build does not have.
inline Error not_available(const std::string& name) {
  return Error("the subcommand '" + name + "' is not available in this build yet");
}

// flow_ingest.cpp
void ingest(const Cli& cli, const Ingest& c, Startup& s);
void ingest_single_feed(const Cli& cli, const IngestSingleFeed& c, Startup& s);
void ingest_yesterday_only(const Cli& cli, const IngestYesterdayOnly& c, Startup& s);
void auto_export(const Cli& cli, const AutoExport& c, Startup& s);
void ingest_single(const Cli& cli, const IngestSingle& c, Startup& s);
void ingest_pdf_url(const Cli& cli, const IngestPdfUrl& c, Startup& s);
void ingest_twitter(const Cli& cli, const IngestTwitter& c, Startup& s);
void ingest_twitter_users(const Cli& cli, const IngestTwitterUsers& c, Startup& s);

// flow_rules.cpp
void ingest_other(const Cli& cli, const IngestOther& c, Startup& s);
void extract_iocs_from_rules(const Cli& cli, const ExtractIocsFromRules& c, Startup& s);
void backfill_tags(const Cli& cli, const BackfillTags& c, Startup& s);
void update_techniques(const Cli& cli, const UpdateTechniques& c, Startup& s);

// flow_ioc.cpp
void ioc_add(const Cli& cli, const IocAdd& c, Startup& s);
void ioc_import(const Cli& cli, const IocImport& c, Startup& s);
void enrich_iocs(const Cli& cli, const EnrichIocs& c, Startup& s);
void export_stix(const Cli& cli, const ExportStix& c, Startup& s);
void export_iocs_csv(const Cli& cli, const ExportIocsCsv& c, Startup& s);

// flow_summary.cpp
void summarize_batch(const Cli& cli, const SummarizeBatch& c, Startup& s);
void summarize_one(const Cli& cli, const SummarizeOne& c, Startup& s);

// flow_taxii.cpp
void taxii_serve(const Cli& cli, const TaxiiServe& c, Startup& s);
void taxii_ingest(const Cli& cli, const TaxiiIngest& c, Startup& s);
void ingest_stix(const Cli& cli, const IngestStix& c, Startup& s);
void bulk_import_iocs(const Cli& cli, const BulkImportIocs& c, Startup& s);

}  // namespace velka::cli::flow
