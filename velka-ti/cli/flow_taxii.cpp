/*
 * Serves stored data over TAXII and imports indicators from a TAXII server, a STIX bundle or a
 * plain IOC file. The two file imports use the start-up connection, while serving and pulling take
 * a database path of their own and ignore Startup. taxii_serve settles key, database and address
 * first, then prepares the tables, binds, and stays in the serving call.
 */
#include <filesystem>
#include <iostream>

#include "platform/env.h"
#include "shared/core/text.h"
#include "shared/core/time.h"
#include "velka-ti/cli/flows.h"
#include "velka-ti/taxii/offline_import.h"
#include "velka-ti/taxii/taxii_pull.h"
#include "velka-ti/taxii/taxii_server.h"

namespace velka::cli::flow {

void taxii_serve(const Cli&, const TaxiiServe& c, Startup&) {
  // Both variables are read here, after start-up loaded ".env".
  const std::optional<std::string> key = c.args.api_key ? c.args.api_key : platform::get_env("VELKA_TAXII_API_KEY");
  std::optional<std::string> db_path = c.args.db_path ? c.args.db_path : platform::get_env("VELKA_TI_DB");
  if (!db_path) throw Error("VELKA_TI_DB not set and no --db-path given");

  const std::optional<taxii::BindAddress> bind = taxii::parse_bind_address(c.args.bind);
  if (!bind) {
    throw Error("invalid --bind", {"not an IP address with a port (such as 127.0.0.1:8080 or [::1]:8080): " +
                                   text::for_terminal(c.args.bind)});
  }
  // Needs the address and the key together, and has to stay ahead of the bind below so that a
  // refusal comes before anything listens.
  taxii::check_exposure(*bind, key);

  // The collections' tables, brought up to date once in a database that
  // is there (the server itself only reads, and never creates one).
  std::error_code ec;
  // With the error code this test does not throw: a path that cannot be examined counts as no
  // database, and the preparation is skipped.
  if (std::filesystem::is_regular_file(*db_path, ec)) {
    try {
      db::Connection conn = db::Connection::open(*db_path);
      taxii::prepare_taxii_tables(conn, true);
    } catch (const Error& e) {
      // Only reported, so the server still starts when the preparation fails.
      std::cerr << "[taxii] the collections' tables of " << text::for_terminal(*db_path)
                << " could not be brought up to date: " << text::for_terminal(e.message()) << '\n';
    }
  }

  taxii::ServerConfig config;
  config.db_path = *db_path;
  config.key = key;
  taxii::BindAddress bound = *bind;
  taxii::Server server(config);
  // Port 0 lets the system choose, so the address printed next takes the port that bind returns,
  // not the one asked for.
  bound.port = server.bind(*bind);
  std::cout << "Velka TAXII listening on http://" << bound.text() << std::endl;
  server.serve();
}

void taxii_ingest(const Cli&, const TaxiiIngest& c, Startup&) {
  const http::Client client(taxii::pull_client_options());
  taxii::run_taxii_ingest(client, {c.server, c.api_root, c.collection, c.db_path, c.api_key}, std::cout,
                          std::cerr);
}

void ingest_stix(const Cli&, const IngestStix& c, Startup& s) {
  // The time is read once and passed in as text, so the import does not depend on a clock of its
  // own.
  const std::string now = timeutil::to_rfc3339(timeutil::now());
  const taxii::StixImportStats r =
      taxii::import_stix_bundle(*s.command_conn, c.path.string(), c.source, c.source_url, now);
  std::cout << "[+] STIX import OK: item_id=" << r.item_id << " indicators_seen=" << r.indicators_seen
            << " iocs_inserted=" << r.iocs_inserted << " tags_linked=" << r.tags_linked << '\n';
}

void bulk_import_iocs(const Cli&, const BulkImportIocs& c, Startup& s) {
  const std::string now = timeutil::to_rfc3339(timeutil::now());
  const taxii::BulkImportStats r =
      taxii::import_ioc_file(*s.command_conn, c.path.string(), c.source, c.source_url, now);
  std::cout << "[+] IOC import OK: item_id=" << r.item_id << " lines_seen=" << r.lines_seen
            << " inserted=" << r.inserted << " skipped=" << r.skipped << '\n';
}

}  // namespace velka::cli::flow
