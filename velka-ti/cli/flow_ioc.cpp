#include "velka-ti/cli/flows.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "platform/env.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"
#include "velka-ti/ioc/enrich.h"
#include "velka-ti/ioc/urlhaus.h"
#include "velka-ti/ioc/virustotal.h"

namespace velka::cli::flow {

void ioc_add(const Cli&, const IocAdd&, Startup&) { throw not_available("ioc-add"); }

void ioc_import(const Cli&, const IocImport&, Startup&) { throw not_available("ioc-import"); }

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
  ioc::enrich_iocs(*s.command_conn, providers, std::cerr);
}

void export_stix(const Cli&, const ExportStix&, Startup&) { throw not_available("export-stix"); }

void export_iocs_csv(const Cli&, const ExportIocsCsv&, Startup&) { throw not_available("export-iocs-csv"); }

}  // namespace velka::cli::flow
