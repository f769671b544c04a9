#include "velka-ti/ref_intel/packs.h"

#include <iostream>

#include "velka-ti/ref_intel/pack_import.h"

namespace velka::ref_intel {

// A worker thread where one can be had; else the work runs when its result
// is asked for, as it would without workers.
constexpr std::launch kAsyncOrDeferred = std::launch::async | std::launch::deferred;

void import_actor_pack(db::Connection& conn, const std::string& path) {
  import_actor_pack(conn, path, std::cerr);
}

void import_mitre_baseline(db::Connection& conn, const std::string& path) {
  import_mitre_baseline(conn, path, std::cerr);
}

void import_malware_pack(db::Connection& conn, const std::string& path) {
  import_malware_pack_counted(conn, path);
}

PackPrefetch::PackPrefetch(const std::string& actors_path, const std::string& mitre_path,
                           const std::string& malware_path)
    : actors_(std::async(kAsyncOrDeferred, detail::load_actor_pack, actors_path)),
      mitre_(std::async(kAsyncOrDeferred, detail::load_mitre_baseline, mitre_path)),
      malware_(std::async(kAsyncOrDeferred, detail::load_malware_pack, malware_path)) {}

void PackPrefetch::import_actor_pack(db::Connection& conn) {
  detail::import_actor_pack(conn, [this] { return actors_.get(); }, std::cerr);
}

void PackPrefetch::import_mitre_baseline(db::Connection& conn) {
  detail::import_mitre_baseline(conn, [this] { return mitre_.get(); }, std::cerr);
}

void PackPrefetch::import_malware_pack(db::Connection& conn) {
  detail::import_malware_pack(conn, [this] { return malware_.get(); });
}

}  // namespace velka::ref_intel
