#include "velka-ti/cli/startup.h"

#include <algorithm>
#include <ostream>

#include "platform/env.h"
#include "platform/os_text.h"
#include "platform/process.h"
#include "velka-ti/cli/dotenv.h"
#include "velka-ti/ref_intel/packs.h"
#include "velka-ti/ref_intel/ref_schema.h"
#include "velka-ti/store/locations.h"
#include "velka-ti/store/schema.h"

#ifndef VELKA_MAKER_URL
#define VELKA_MAKER_URL "https://velka-ti.invalid/"
#endif

namespace velka::cli {

namespace fs = std::filesystem;

std::string product_user_agent() { return std::string("-VelkaCTI/v1.4 (+") + VELKA_MAKER_URL + ")"; }

namespace {

// Reference packs are optional: every failure is one line and start-up goes on.
void import_reference_packs(db::Connection& conn, std::ostream& err) {
  fs::path dir;
  try {
    dir = store::find_reference_dir();
  } catch (const Error& e) {
    err << "reference packs skipped: " << e.message() << '\n';
    return;
  }
  const std::string actors = platform::display_path(dir / "actors_mitre_baseline.json");
  const std::string mitre = platform::display_path(dir / "mitre_tech_baseline.json");
  const std::string malware = platform::display_path(dir / "malware_families.json");
  try {
    ref_intel::import_actor_pack(conn, actors);
  } catch (const Error& e) {
    err << "actor pack import skipped: " << e.message() << '\n';
  }
  try {
    ref_intel::import_mitre_baseline(conn, mitre);
  } catch (const Error& e) {
    err << "mitre tech pack import skipped: " << e.message() << '\n';
  }
  try {
    ref_intel::import_malware_pack(conn, malware);
  } catch (const Error& e) {
    err << "malware pack import failed: " << e.message() << '\n';
  }
}

std::vector<std::string> load_startup_feeds(const Cli& cli) {
  // A feeds.yaml in the config folder wins even over an explicit --feeds.
  std::optional<fs::path> found = store::find_config_file("feeds.yaml");
  return ingest::drop_exact_duplicates(ingest::load_feeds_file(found ? *found : fs::path(cli.feeds)).feeds);
}

std::vector<rules::TechRule> load_startup_attack_map() {
  std::optional<fs::path> found = store::find_config_file("attack_map.yaml");
  return rules::load_attack_map(found ? platform::display_path(*found) : "attack_map.yaml");
}

fs::path sources_exe_dir() {
  try {
    fs::path dir = platform::current_exe().parent_path();
    if (!dir.empty()) return dir;
  } catch (const Error&) {
  }
  return ".";
}

db::Connection open_prepared(const std::string& path) {
  db::Connection conn = store::open_database(path);
  store::apply_schema(conn);
  return conn;
}

}  // namespace

Startup start_up(const Cli& cli, std::ostream& err) {
  Startup s;
  // The database path is chosen before ".env" is read, so a VELKA_TI_DB
  // line there does not select it.
  if (std::optional<std::string> env_db = platform::get_env("VELKA_TI_DB")) {
    s.db_path = *env_db;
  } else {
    s.db_path = store::resolve_exe_relative_path(cli.db);
  }
  s.db_path_text = platform::display_path(s.db_path);

  s.startup_conn.emplace(open_prepared(s.db_path_text));
  ref_intel::init_ref_schema(*s.startup_conn);
  import_reference_packs(*s.startup_conn, err);

  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) load_dotenv(cwd);
  store::store_api_keys_from_env();

  http::ClientOptions options;
  options.user_agent = product_user_agent();
  // Beyond a century a timeout means "wait as long as it takes".
  options.timeout = std::chrono::seconds(std::min<std::uint64_t>(cli.timeout, 3'153'600'000ULL));
  s.http = std::make_shared<http::Client>(options);

  s.feeds = load_startup_feeds(cli);
  s.sources = ingest::normalize_source_meta(ingest::load_sources_meta(cli.sources, sources_exe_dir(), err));
  s.attack_map = load_startup_attack_map();

  s.command_conn.emplace(open_prepared(s.db_path_text));
  return s;
}

}  // namespace velka::cli
