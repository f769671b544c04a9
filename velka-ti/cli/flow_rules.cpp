#include "velka-ti/cli/flows.h"

namespace velka::cli::flow {

void ingest_other(const Cli&, const IngestOther&, Startup&) { throw not_available("ingest-other"); }

void extract_iocs_from_rules(const Cli&, const ExtractIocsFromRules&, Startup&) { throw not_available("extract-iocs-from-rules"); }

void backfill_tags(const Cli&, const BackfillTags&, Startup&) { throw not_available("backfill-tags"); }

void update_techniques(const Cli&, const UpdateTechniques&, Startup&) { throw not_available("update-techniques"); }

}  // namespace velka::cli::flow
