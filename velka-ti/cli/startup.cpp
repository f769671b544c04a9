#include "velka-ti/cli/startup.h"

#include <algorithm>
#include <future>
#include <optional>
#include <ostream>

#include "platform/env.h"
#include "platform/os_text.h"
#include "platform/process.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"
#include "velka-ti/cli/dotenv.h"
#include "velka-ti/ref_intel/packs.h"
#include "velka-ti/ref_intel/ref_schema.h"
#include "velka-ti/store/locations.h"
#include "velka-ti/store/schema.h"
#include "velka-ti/taxii/taxii_pull.h"

#ifndef VELKA_MAKER_URL
#define VELKA_MAKER_URL "https://velka-ti.invalid/"
#endif

namespace velka::cli {

namespace fs = std::filesystem;

http::ClientOptions product_client_options(std::uint64_t timeout_seconds) {
  http::ClientOptions options;
  options.user_agent = std::string("-VelkaCTI/v" VELKA_VERSION_MAJOR_MINOR " (+") + VELKA_MAKER_URL + ")";
  // Beyond a century a timeout means "wait as long as it takes".
  options.timeout = std::chrono::seconds(std::min<std::uint64_t>(timeout_seconds, 3'153'600'000ULL));
  return options;
}

namespace {

// A worker thread where one can be had; else the work runs when its result
// is asked for, as it would without workers.
constexpr std::launch kAsyncOrDeferred = std::launch::async | std::launch::deferred;

// Reference packs are optional: every failure is one line and start-up goes
// on. The packs are read on worker threads from here on, while
// the database is opened; only their rows are written where the import
// stands in the sequence.
class ReferencePacks {
 public:
  ReferencePacks() {
    try {
      start(store::find_reference_dir());
    } catch (const Error&) {
      // Looked up again when the import is due, see there.
    }
  }

  // A new database file holds no rows yet: the packs are parsed while it
  // is made.
  void expect_new_database() {
    if (prefetch_) prefetch_->expect_new_database();
  }

  void import(db::Connection& conn, std::ostream& err) {
    if (!prefetch_) {
      // Opening the database may have made the folder, so the lookup that
      // failed before counts only now.
      try {
        start(store::find_reference_dir());
      } catch (const Error& e) {
        err << "reference packs skipped: " << e.message() << '\n';
        return;
      }
    }
    if (prefetch_->unchanged(conn)) return;
    try {
      prefetch_->import_actor_pack(conn);
    } catch (const Error& e) {
      err << "actor pack import skipped: " << e.message() << '\n';
    }
    try {
      prefetch_->import_mitre_baseline(conn);
    } catch (const Error& e) {
      err << "mitre tech pack import skipped: " << e.message() << '\n';
    }
    try {
      prefetch_->import_malware_pack(conn);
    } catch (const Error& e) {
      err << "malware pack import failed: " << e.message() << '\n';
    }
  }

 private:
  void start(const fs::path& dir) {
    prefetch_.emplace(platform::display_path(dir / "actors_mitre_baseline.json"),
                      platform::display_path(dir / "mitre_tech_baseline.json"),
                      platform::display_path(dir / "malware_families.json"));
  }

  std::optional<ref_intel::PackPrefetch> prefetch_;
};

std::vector<std::string> load_startup_feeds(const Cli& cli) {
  // A feeds.yaml in the config folder wins even over an explicit --feeds.
  std::optional<fs::path> found = store::find_config_file("feeds.yaml");
  return ingest::drop_exact_duplicates(ingest::load_feeds_file(found ? *found : fs::path(cli.feeds)).feeds);
}

std::vector<rules::TechRule> load_startup_attack_map() {
  std::optional<fs::path> found = store::find_config_file("attack_map.yaml");
  return rules::load_attack_map(found ? platform::display_path(*found) : "attack_map.yaml");
}

fs::path sources_exe_dir() { return platform::program_dir().value_or("."); }

db::Connection open_prepared(const std::string& path) {
  db::Connection conn = store::open_database(path);
  store::apply_schema(conn);
  return conn;
}

}  // namespace

Startup start_up(const Cli& cli, std::ostream& err) {
  // The phrase map and the packs need no database; their reading overlaps
  // the steps before the ones that take their results.
  std::future<std::vector<rules::TechRule>> attack_map = std::async(kAsyncOrDeferred, load_startup_attack_map);
  ReferencePacks packs;
  Startup s;
  // The database path is chosen before ".env" is read, so a VELKA_TI_DB
  // line there does not select it.
  if (std::optional<std::string> env_db = platform::get_env("VELKA_TI_DB")) {
    s.db_path = *env_db;
  } else {
    s.db_path = store::resolve_exe_relative_path(cli.db);
  }
  s.db_path_text = platform::display_path(s.db_path);
  std::error_code missing;
  if (!fs::exists(s.db_path, missing)) packs.expect_new_database();

  s.startup_conn.emplace(open_prepared(s.db_path_text));
  try {
    taxii::prepare_taxii_tables(*s.startup_conn);
  } catch (const Error& e) {
    err << "[taxii] the collections' tables could not be prepared: " << text::for_terminal(e.message()) << '\n';
  }
  ref_intel::init_ref_schema(*s.startup_conn);
  packs.import(*s.startup_conn, err);

  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) load_dotenv(cwd, err);
  for (const secrets::KeyNotStored& failed : secrets::store_api_keys_from_env()) {
    err << failed.variable << " not stored in the key file: " << text::for_terminal(failed.reason) << '\n';
  }

  http::ClientOptions options = product_client_options(cli.timeout);
  s.http = std::make_shared<http::Client>(options);

  s.feeds = load_startup_feeds(cli);
  s.sources = ingest::normalize_source_meta(ingest::load_sources_meta(cli.sources, sources_exe_dir(), err));
  s.attack_map = attack_map.get();

  s.command_conn.emplace(open_prepared(s.db_path_text));
  return s;
}

}  // namespace velka::cli
