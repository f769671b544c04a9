#include "velka-ti/ref_intel/packs.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>

#include "shared/core/file.h"

#include "velka-ti/ref_intel/pack_fingerprint.h"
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

namespace {

// One pack file as a worker read it: its text, or why it could not be
// read, or (the family pack only) that it does not exist.
struct PackFile {
  std::optional<std::string> text;
  std::exception_ptr error;
  bool missing = false;
};

PackFile read_pack(const std::string& path, bool may_be_missing) {
  PackFile f;
  std::error_code ec;
  if (may_be_missing && !std::filesystem::exists(path, ec)) {
    f.missing = true;
    return f;
  }
  try {
    f.text = read_text_file(path);
  } catch (...) {
    f.error = std::current_exception();
  }
  return f;
}

const std::string& text_of(const PackFile& f) {
  if (f.error) std::rethrow_exception(f.error);
  return *f.text;
}

// A file's digest, computed beside its parsing; empty when it could not
// be read, "absent" when it does not exist.
std::string digest_of_file(const std::shared_future<PackFile>& f) {
  const PackFile& file = f.get();
  if (file.missing) return "absent";
  return file.error ? std::string() : detail::digest_of(*file.text);
}

}  // namespace

struct PackPrefetch::Files {
  explicit Files(std::shared_future<PackFile> a, std::shared_future<PackFile> m, std::shared_future<PackFile> w)
      : actors(std::move(a)), mitre(std::move(m)), malware(std::move(w)) {
    for (const std::shared_future<PackFile>* f : {&actors, &mitre, &malware}) {
      digests.push_back(std::async(kAsyncOrDeferred, digest_of_file, *f));
    }
  }
  std::shared_future<PackFile> actors, mitre, malware;
  std::vector<std::future<std::string>> digests;
};

PackPrefetch::PackPrefetch(const std::string& actors_path, const std::string& mitre_path,
                           const std::string& malware_path)
    : files_(std::make_unique<Files>(std::async(kAsyncOrDeferred, read_pack, actors_path, false).share(),
                                     std::async(kAsyncOrDeferred, read_pack, mitre_path, false).share(),
                                     std::async(kAsyncOrDeferred, read_pack, malware_path, true).share())) {}

PackPrefetch::~PackPrefetch() = default;

void PackPrefetch::expect_new_database() {
  new_database_ = true;
  parse_ahead();
}

void PackPrefetch::parse_ahead() {
  if (actors_.valid()) return;
  // Parsed for the imports; the workers that digest the files go on
  // beside them.
  actors_ = std::async(kAsyncOrDeferred, [f = files_->actors] { return parse_actor_pack(text_of(f.get())); });
  mitre_ = std::async(kAsyncOrDeferred, [f = files_->mitre] { return parse_mitre_baseline(text_of(f.get())); });
  malware_ = std::async(kAsyncOrDeferred, [f = files_->malware]() -> std::optional<std::vector<MalwareJsonEntry>> {
    if (f.get().missing) return std::nullopt;
    return parse_malware_pack(text_of(f.get()));
  });
}

std::string PackPrefetch::packs_digest() {
  detail::Digest packs;
  // The version of what the imports do with the bytes.
  packs.add_part("reference pack imports 1");
  bool readable = true;
  for (std::future<std::string>& f : files_->digests) {
    std::string digest = f.get();
    readable = readable && !digest.empty();
    packs.add_part(digest);
  }
  return readable ? packs.hex() : std::string();
}

bool PackPrefetch::unchanged(db::Connection& conn) {
  checked_ = true;
  // A new file holds no record; its digest is taken when the record is made.
  if (!new_database_) {
    packs_digest_ = packs_digest();
    if (!packs_digest_.empty()) {
      if (std::optional<std::string> lines = detail::recorded_lines(conn, packs_digest_)) {
        std::cerr << *lines;
        return true;
      }
    }
  }
  parse_ahead();
  version_before_ = detail::data_version(conn);
  return false;
}

void PackPrefetch::finish(const std::string& printed, bool ran) {
  std::cerr << printed;
  lines_ += printed;
  complete_ = complete_ && ran;
}

template <class Pack, class Import>
void PackPrefetch::import_with_lines(db::Connection& conn, std::future<Pack>& parsed, Import&& import) {
  parse_ahead();
  std::ostringstream out;
  bool loaded = false;
  try {
    import(
        conn,
        [&] {
          Pack pack = parsed.get();
          loaded = true;
          return pack;
        },
        out);
  } catch (...) {
    finish(out.str(), false);
    throw;
  }
  finish(out.str(), loaded);
}

void PackPrefetch::import_actor_pack(db::Connection& conn) {
  import_with_lines(conn, actors_, [](auto&&... args) { detail::import_actor_pack(args...); });
}

void PackPrefetch::import_mitre_baseline(db::Connection& conn) {
  import_with_lines(conn, mitre_, [](auto&&... args) { detail::import_mitre_baseline(args...); });
}

void PackPrefetch::import_malware_pack(db::Connection& conn) {
  parse_ahead();
  bool loaded = true;
  detail::import_malware_pack(conn, [&] {
    try {
      return malware_.get();
    } catch (...) {
      loaded = false;
      throw;
    }
  });
  // A family pack that exists but cannot be read or parsed is passed over
  // in silence; only a complete run is recorded.
  if (complete_ && loaded && checked_) {
    if (new_database_) packs_digest_ = packs_digest();
    if (!packs_digest_.empty()) detail::record_imports(conn, packs_digest_, lines_, version_before_);
  }
}

}  // namespace velka::ref_intel
