#include "velka-ti/ref_intel/packs.h"

#include <iostream>

namespace velka::ref_intel {

void import_actor_pack(db::Connection& conn, const std::string& path) {
  import_actor_pack(conn, path, std::cerr);
}

void import_mitre_baseline(db::Connection& conn, const std::string& path) {
  import_mitre_baseline(conn, path, std::cerr);
}

void import_malware_pack(db::Connection& conn, const std::string& path) {
  import_malware_pack_counted(conn, path);
}

}  // namespace velka::ref_intel
