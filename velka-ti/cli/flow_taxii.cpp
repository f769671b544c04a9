#include "velka-ti/cli/flows.h"

namespace velka::cli::flow {

void taxii_serve(const Cli&, const TaxiiServe&, Startup&) { throw not_available("taxii-serve"); }

void taxii_ingest(const Cli&, const TaxiiIngest&, Startup&) { throw not_available("taxii-ingest"); }

void ingest_stix(const Cli&, const IngestStix&, Startup&) { throw not_available("ingest-stix"); }

void bulk_import_iocs(const Cli&, const BulkImportIocs&, Startup&) { throw not_available("bulk-import-iocs"); }

}  // namespace velka::cli::flow
