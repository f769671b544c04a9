/*
 * Connects the subcommands that list, change and export stored data to the store library. The
 * handlers pass their options and the connection opened at start-up, which must be set because it
 * is dereferenced without a test. Listings are written to standard output by the store itself,
 * while "[+]" lines are printed here after the store call returns, so a call that throws leaves no
 * success message.
 */
#include <iostream>

#include "shared/core/db.h"
#include "velka-ti/cli/flows.h"
#include "velka-ti/store/artifacts.h"
#include "velka-ti/store/exports.h"
#include "velka-ti/store/maintenance.h"
#include "velka-ti/store/report.h"
#include "velka-ti/store/tags.h"

namespace velka::cli::flow {

void list(const Cli&, const List& c, Startup& s) {
  store::list_items(*s.command_conn, c.limit, c.include_junk, std::cout);
}

void stats(const Cli&, const Stats& c, Startup& s) {
  store::show_stats(*s.command_conn, c.days, c.include_junk, std::cout);
}

// Prints nothing on success, unlike the other commands here that change data.
void retain(const Cli&, const Retain&, Startup& s) { store::apply_retention(*s.command_conn); }

// Asks for no confirmation: the data is removed as soon as this handler runs.
void reset_db(const Cli&, const ResetDb&, Startup& s) {
  store::reset_database(*s.command_conn);
  std::cout << "[+] Database reset (all data removed).\n";
}

void export_items(const Cli&, const Export& c, Startup& s) {
  store::export_items_csv(*s.command_conn, c.out, db::sql_limit(c.limit), c.include_junk);
  std::cout << "[+] Exported to " << c.out << '\n';
}

void export_iocs(const Cli&, const ExportIocs& c, Startup& s) {
  store::export_extracted_iocs(*s.command_conn, c.out, db::sql_limit(c.limit), c.include_junk);
  std::cout << "[+] Exported IOCs to " << c.out << '\n';
}

void add_tag(const Cli&, const AddTag& c, Startup& s) {
  store::add_tag(*s.command_conn, c.item_url, c.name, c.kind);
  std::cout << "[+] Tagged item with " << c.name << " (" << c.kind << ")\n";
}

void list_tags(const Cli&, const ListTags& c, Startup& s) {
  store::list_tags(*s.command_conn, c.item_url, std::cout);
}

void find_by_tag(const Cli&, const FindByTag& c, Startup& s) {
  store::find_by_tag(*s.command_conn, c.name, c.days, c.include_junk, std::cout);
}

void add_artifact(const Cli&, const AddArtifact& c, Startup& s) {
  // File and content are both handed over as given; this handler does not choose between them.
  store::add_artifact(*s.command_conn, c.item_url, c.kind, c.name, c.file, c.content);
  std::cout << "[+] Artifact added: kind=" << c.kind << ", name='" << c.name << "'\n";
}

void list_artifacts(const Cli&, const ListArtifacts& c, Startup& s) {
  store::list_artifacts(*s.command_conn, c.item_url, std::cout);
}

void export_artifacts(const Cli&, const ExportArtifacts& c, Startup& s) {
  store::export_artifacts(*s.command_conn, c.kind, c.out, c.days, c.include_junk, db::sql_limit(c.limit));
  std::cout << "[+] Exported " << c.kind << " artifacts to " << c.out << '\n';
}

}  // namespace velka::cli::flow
