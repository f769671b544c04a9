#pragma once
// Start-up of the console program: the fixed sequence every subcommand runs
// before its own work, and the products it hands to the subcommands.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "shared/core/db.h"
#include "shared/core/http.h"
#include "shared/core/sleeper.h"
#include "velka-ti/cli/commands.h"
#include "velka-ti/ingest/feed_config.h"
#include "velka-ti/rules/attack_map.h"

namespace velka::cli {

// What start-up produced; lives until the run ends. Members are declared in
// start-up order so they are released in reverse.
struct Startup {
  std::filesystem::path db_path;
  std::string db_path_text;
  std::optional<db::Connection> startup_conn;
  std::shared_ptr<http::Client> http;
  std::vector<std::string> feeds;
  ingest::SourceMetaMap sources;
  std::vector<rules::TechRule> attack_map;
  std::optional<db::Connection> command_conn;
  // What the enrichment's pauses wait on (the entry's choice).
  Sleeper* pauses = &real_sleeper();
};

// The settings of the shared client and of the clients of `ingest` and
// `auto-export`: the product user agent and a total timeout per request.
http::ClientOptions product_client_options(std::uint64_t timeout_seconds);

// Runs start-up for the parsed command line, in this order: choose the
// database path, open the start-up connection and apply the schema, the
// reference schema, import the reference packs, load ".env", store API keys
// from the environment, build the shared HTTP client, load the feed list,
// the source metadata and the phrase map, open the command connection and
// apply the schema. Warnings go to `err`. Throws velka::Error when a step
// that ends the run fails.
Startup start_up(const Cli& cli, std::ostream& err);

}  // namespace velka::cli
