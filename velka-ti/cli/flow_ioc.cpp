#include <iostream>

#include "velka-ti/cli/flows.h"
#include "velka-ti/cli/usage_failure.h"
#include "velka-ti/ioc/ioc_csv_export.h"
#include "velka-ti/ioc/ioc_lists.h"
#include "velka-ti/ioc/stix_export.h"

namespace velka::cli::flow {

// Both IOC commands report on standard error, success included, and end
// with status 0 when there is nothing to store.
void ioc_add(const Cli&, const IocAdd& c, Startup& s) {
  if (!c.item_id) throw UsageFailure("--item-id is required for IocAdd");
  // "value,type" without a blank: the line parser's typed form. The type is
  // the second positional before the item id, so an empty one is how an
  // untyped value reaches an item: it counts as no type.
  const bool typed = c.type && !c.type->empty();
  const std::string line = typed ? c.value + "," + *c.type : c.value;
  const std::vector<ioc::IocCandidate> found = ioc::parse_ioc_text(line);
  if (found.empty()) {
    std::cerr << "No valid IOC found in input.\n";
    return;
  }
  const std::size_t inserted = ioc::insert_iocs(*s.command_conn, *c.item_id, found);
  std::cerr << "Inserted " << inserted << " IOC(s) for item_id=" << *c.item_id << '\n';
}

void ioc_import(const Cli&, const IocImport& c, Startup& s) {
  if (!c.item_id) throw UsageFailure("--item-id is required for IocImport");
  const std::vector<ioc::IocCandidate> found = ioc::parse_ioc_text(ioc::read_ioc_list_file(c.file));
  if (found.empty()) {
    std::cerr << "No valid IOCs found in file " << c.file << '\n';
    return;
  }
  const std::size_t inserted = ioc::insert_iocs(*s.command_conn, *c.item_id, found);
  std::cerr << "Inserted " << inserted << " IOC(s) from " << c.file << " for item_id=" << *c.item_id
            << '\n';
}

void enrich_iocs(const Cli&, const EnrichIocs&, Startup&) { throw not_available("enrich-iocs"); }

void export_stix(const Cli&, const ExportStix& c, Startup& s) {
  ioc::export_stix_bundle(*s.command_conn, c.out, std::cout);
}

void export_iocs_csv(const Cli&, const ExportIocsCsv& c, Startup& s) {
  ioc::export_iocs_csv(*s.command_conn, c.out, std::cout);
}

}  // namespace velka::cli::flow
