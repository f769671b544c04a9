// Kept apart from the matching itself so that only programs that tag with
// the process-wide family list link the family-list loader.
#include "velka-ti/ref_intel/malware_families.h"
#include "velka-ti/rules/tag_item_cves_malware.h"

namespace velka::rules {

const std::vector<MalwareFamilyMatcher>& process_family_matchers() {
  return process_family_matchers([] { return ref_intel::load_malware_families(); });
}

void tag_item_in_db(const std::string& db_path, std::int64_t item_id) {
  tag_item_in_db(db_path, item_id, process_family_matchers());
}

}  // namespace velka::rules
