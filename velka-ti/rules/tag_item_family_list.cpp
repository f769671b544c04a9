// Kept apart from the matching itself so that only programs that tag with
// the process-wide family list link the family-list loader.
#include "velka-ti/ref_intel/malware_families.h"
#include "velka-ti/rules/tag_item_cves_malware.h"

namespace velka::rules {

const FamilyMatchers& process_family_matchers() {
  return process_family_matchers([] { return ref_intel::load_malware_families(); });
}

}  // namespace velka::rules
