#pragma once
// The flows of the subcommands, one function per subcommand, grouped by the
// subsystem that does the work (flow_<area>.cpp); the command table
// (grammar.cpp) names each one in its subcommand's row. A flow takes the
// parsed command line, its subcommand's record and the start-up products,
// writes its results to std::cout, and throws velka::Error when the run must
// end with status 1.
#include <string>

#include "shared/core/error.h"
#include "velka-ti/cli/commands.h"
#include "velka-ti/cli/startup.h"

namespace velka::cli::flow {

// flow_store.cpp
void list(const Cli& cli, const List& c, Startup& s);
void retain(const Cli& cli, const Retain& c, Startup& s);
void export_items(const Cli& cli, const Export& c, Startup& s);
void export_iocs(const Cli& cli, const ExportIocs& c, Startup& s);
void stats(const Cli& cli, const Stats& c, Startup& s);
void add_tag(const Cli& cli, const AddTag& c, Startup& s);
void list_tags(const Cli& cli, const ListTags& c, Startup& s);
void find_by_tag(const Cli& cli, const FindByTag& c, Startup& s);
void add_artifact(const Cli& cli, const AddArtifact& c, Startup& s);
void list_artifacts(const Cli& cli, const ListArtifacts& c, Startup& s);
void export_artifacts(const Cli& cli, const ExportArtifacts& c, Startup& s);
void reset_db(const Cli& cli, const ResetDb& c, Startup& s);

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
