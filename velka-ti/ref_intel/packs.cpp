#include "velka-ti/ref_intel/packs.h"

#include <filesystem>

#include "shared/core/file.h"

namespace velka::ref_intel {

namespace {

// Pack contents are not imported by this build yet; a pack that exists is
// reported as not loaded, so start-up says so and goes on.
[[noreturn]] void not_loaded(const std::string& prefix, const std::string& path) {
  try {
    read_file_bytes(path);
  } catch (const Error& e) {
    throw Error(prefix + e.message());
  }
  throw Error(prefix + "pack import is not available in this build");
}

}  // namespace

void import_actor_pack(db::Connection&, const std::string& path) {
  not_loaded("failed to load actor pack: ", path);
}

void import_mitre_baseline(db::Connection&, const std::string& path) {
  not_loaded("failed to load MITRE baseline pack: ", path);
}

void import_malware_pack(db::Connection&, const std::string& path) {
  if (!std::filesystem::exists(path)) return;
  not_loaded("malware pack: ", path);
}

}  // namespace velka::ref_intel
