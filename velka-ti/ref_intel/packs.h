#pragma once
// Import of the three reference packs into the reference tables, run at
// every start on the start-up connection.
#include <string>

#include "shared/core/db.h"

namespace velka::ref_intel {

// "actors_mitre_baseline.json": actors, aliases, malware, sectors and links.
void import_actor_pack(db::Connection& conn, const std::string& path);
// "mitre_tech_baseline.json": techniques, actor links and procedures.
void import_mitre_baseline(db::Connection& conn, const std::string& path);
// "malware_families.json": family names; a missing file is not an error.
void import_malware_pack(db::Connection& conn, const std::string& path);

}  // namespace velka::ref_intel
