#include <iostream>

#include "velka-ti/cli/flows.h"
#include "velka-ti/rules/backfill_tags.h"
#include "velka-ti/rules/extract_iocs_from_rules.h"
#include "velka-ti/rules/import_rule_files.h"
#include "velka-ti/rules/tag_item_techniques.h"

namespace velka::cli::flow {

namespace {

// The window of `backfill-tags` when no day count is given.
constexpr std::int64_t kDefaultBackfillDays = 8;

// `update-techniques` searches the body: five sentences are left out at
// each end of longer articles.
constexpr rules::SentenceWindow kTechniqueWindow{5, 5};

}  // namespace

void ingest_other(const Cli&, const IngestOther& c, Startup& s) {
  rules::import_rule_files(*s.command_conn, c.dir, c.kind);
}

void extract_iocs_from_rules(const Cli&, const ExtractIocsFromRules&, Startup& s) {
  rules::extract_iocs_from_rules(*s.command_conn);
}

void backfill_tags(const Cli&, const BackfillTags& c, Startup& s) {
  rules::ensure_tag_tables(*s.command_conn);
  std::int64_t inserted = rules::backfill_tags(*s.command_conn, c.days.value_or(kDefaultBackfillDays));
  std::cout << "Backfill complete. Inserted/ignored " << inserted << " rows.\n";
}

void update_techniques(const Cli&, const UpdateTechniques& c, Startup& s) {
  std::size_t inserted = rules::tag_item_techniques(*s.command_conn, c.id, kTechniqueWindow, "attack_map.yaml");
  std::cout << "Inserted " << inserted << " techniques\n";
}

}  // namespace velka::cli::flow
