#include "velka-ti/ref_intel/packs.h"

#include <iostream>

#include "shared/core/text.h"

#include "velka-ti/ref_intel/pack_import.h"
#include "velka-ti/ref_intel/ref_schema.h"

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

bool PackPrefetch::malware_will_import() {
  if (!malware_taken_) {
    malware_taken_ = true;
    try {
      malware_loaded_ = malware_.get();
    } catch (...) {
      malware_error_ = std::current_exception();
    }
    if (malware_loaded_ && malware_loaded_->has_value()) {
      for (const MalwareJsonEntry& e : **malware_loaded_) {
        std::string name(text::trim(e.name));
        if (!name.empty()) last_.later_families.insert(std::move(name));
      }
    }
  }
  return malware_loaded_ && malware_loaded_->has_value();
}

void PackPrefetch::import_actor_pack(db::Connection& conn) {
  last_.defer = malware_will_import();
  detail::import_actor_pack(conn, [this] { return actors_.get(); }, std::cerr, &last_);
}

void PackPrefetch::import_mitre_baseline(db::Connection& conn) {
  last_.defer = malware_will_import();
  detail::import_mitre_baseline(conn, [this] { return mitre_.get(); }, std::cerr, &last_);
}

void PackPrefetch::import_malware_pack(db::Connection& conn) {
  malware_will_import();
  std::unordered_set<std::string> written;
  try {
    detail::import_malware_pack(
        conn,
        [this] {
          if (malware_error_) std::rethrow_exception(malware_error_);
          return std::move(*malware_loaded_);
        },
        &written);
  } catch (const Error&) {
    // Stopped before its metadata: what the imports before it held back
    // for it is what the rows it did not reach would hold now.
    last_.write_held(conn, written);
    throw;
  }
}

}  // namespace velka::ref_intel
