#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "platform/env.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"
#include "velka-ti/cli/flows.h"
#include "velka-ti/cli/usage_failure.h"
#include "velka-ti/ioc/enrich.h"
#include "velka-ti/ioc/ioc_csv_export.h"
#include "velka-ti/ioc/ioc_lists.h"
#include "velka-ti/ioc/stix_export.h"
#include "velka-ti/ioc/urlhaus.h"
#include "velka-ti/ioc/virustotal.h"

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
  const ioc::IocListImport r = ioc::import_ioc_list_file(*s.command_conn, *c.item_id, c.file);
  if (r.candidates == 0) {
    std::cerr << "No valid IOCs found in file " << c.file << '\n';
    return;
  }
  std::cerr << "Inserted " << r.inserted << " IOC(s) from " << c.file << " for item_id=" << *c.item_id
            << '\n';
}

namespace {

// A service key, trimmed once here: the variable when it is not blank, else
// the key store's member revealed (a failed reveal counts as no key), else
// empty.
std::string service_key(const char* variable, std::optional<std::string> secrets::SecretCfg::*member,
                        std::string (*reveal)(std::string_view, secrets::SecretCfg&)) {
  if (std::optional<std::string> v = platform::get_env(variable)) {
    std::string_view key = text::trim(*v);
    if (!key.empty()) return std::string(key);
  }
  secrets::SecretCfg cfg = secrets::load_secrets();
  if (!(cfg.*member)) return "";
  try {
    const std::string stored = *(cfg.*member);
    return std::string(text::trim(reveal(stored, cfg)));
  } catch (const std::exception&) {
    return "";
  }
}

// A base variable as text; a value that is set but not UTF-8 is kept as the
// empty text, which the check refuses, rather than read as unset.
std::optional<std::string> base_variable(const char* variable) {
  if (std::optional<std::string> v = platform::get_env(variable)) return v;
  if (std::getenv(variable)) return std::string();
  return std::nullopt;
}

}  // namespace

void enrich_iocs(const Cli&, const EnrichIocs&, Startup& s) {
  const std::string vt_key = service_key("VT_API_KEY", &secrets::SecretCfg::vt_api_key, &secrets::reveal_vt_api_key);
  const std::string urlhaus_key =
      service_key("URLHAUS_AUTH_KEY", &secrets::SecretCfg::urlhaus_api_key, &secrets::reveal_urlhaus_api_key);
  if (vt_key.empty() && urlhaus_key.empty()) {
    std::cout << "No VT or URLHaus API keys configured; skipping IOC enrichment.\n";
    return;
  }
  const ioc::VtProvider vt(
      vt_key, ioc::checked_service_base("VELKA_TI_VT_BASE", base_variable("VELKA_TI_VT_BASE"), ioc::kVirusTotalBase));
  const ioc::UrlhausProvider urlhaus(
      urlhaus_key, ioc::checked_service_base("URLHAUS_BASE", base_variable("URLHAUS_BASE"), ioc::kUrlhausBase));
  if (urlhaus_key.empty())
    std::cerr << "[urlhaus] INFO: No URLHAUS auth key configured; some endpoints may return 401/limited data\n";
  const ioc::EnrichProvider* providers[] = {&vt, &urlhaus};
  ioc::enrich_iocs(*s.command_conn, providers, std::cerr, ioc::EnrichPacing{.sleeper = s.pauses});
}

void export_stix(const Cli&, const ExportStix& c, Startup& s) {
  ioc::export_stix_bundle(*s.command_conn, c.out, std::cout, std::cerr);
}

void export_iocs_csv(const Cli&, const ExportIocsCsv& c, Startup& s) {
  ioc::export_iocs_csv(*s.command_conn, c.out, std::cout);
}

}  // namespace velka::cli::flow
