#include "velka-ti/cli/flows.h"

namespace velka::cli::flow {

void ioc_add(const Cli&, const IocAdd&, Startup&) { throw not_available("ioc-add"); }

void ioc_import(const Cli&, const IocImport&, Startup&) { throw not_available("ioc-import"); }

void enrich_iocs(const Cli&, const EnrichIocs&, Startup&) { throw not_available("enrich-iocs"); }

void export_stix(const Cli&, const ExportStix&, Startup&) { throw not_available("export-stix"); }

void export_iocs_csv(const Cli&, const ExportIocsCsv&, Startup&) { throw not_available("export-iocs-csv"); }

}  // namespace velka::cli::flow
