#pragma once
// GuiApp: the whole state of the window. Only the window thread reads or
// writes it; workers get copies of their inputs and answer over channels.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/db.h"
#include "velka-ti-ui/app/channel.h"
#include "velka-ti-ui/app/messages.h"
#include "velka-ti-ui/app/themes.h"
#include "velka-ti-ui/app/update.h"
#include "velka-ti-ui/views/lists.h"
#include "velka-ti-ui/views/ref_intel.h"
#include "velka-ti-ui/views/search.h"

namespace velka::ui {

enum ViewMode : int { kItemsView = 0, kIocsView = 1, kActorsView = 2 };

struct AboutInfo {
  std::string version;
};
AboutInfo build_about_info();

// The work behind each job, run on its worker thread. The defaults run the
// console program and the reports; tests put their own in.
struct JobRunners {
  std::function<JobResult(const std::filesystem::path&)> ingest;
  std::function<JobResult(const std::filesystem::path&)> enrich;
  std::function<JobResult(std::uint32_t, bool, const std::filesystem::path&)> stats;
  std::function<JobResult(const std::filesystem::path&, std::int64_t)> summary;
  std::function<JobResult(const std::filesystem::path&)> weekly;
  std::function<TechniqueResult(const std::filesystem::path&, std::int64_t)> techniques;
  std::function<UpdateResult()> update_check;
};
JobRunners default_job_runners();

struct GuiApp {
  GuiApp(db::Connection connection, std::filesystem::path path)
      : db_path(std::move(path)), conn(std::move(connection)) {}

  // Draws one frame (the toolkit's frame must be begun); defined with the
  // drawing code.
  void update();

  // Database.
  std::filesystem::path db_path;
  db::Connection conn;

  // Lists and view.
  std::vector<ItemRow> items;
  std::uint64_t total_items = 0;
  std::uint64_t item_limit = 50;
  std::vector<IocRow> iocs;
  std::uint64_t ioc_limit = 100;
  std::optional<std::string> ioc_error;
  std::string ioc_filter;
  int view_mode = kItemsView;

  // Search.
  std::string search_text;
  std::vector<SearchHit> search_hits;
  bool search_active = false;

  // Actor panel.
  std::vector<ActorRow> actors;
  std::string actor_filter;
  std::optional<std::int64_t> selected_actor_id;
  std::optional<std::string> actor_error;
  std::optional<ActorDetail> actor_detail;

  // Status and notice.
  std::optional<std::string> status;
  std::optional<std::string> toast;
  std::chrono::steady_clock::time_point toast_started{};

  // Ingest.
  std::optional<Receiver<JobResult>> ingest_rx;
  bool ingest_running = false;
  bool ingest_started = false;
  std::optional<std::string> ingest_error;

  // Enrichment.
  std::optional<Receiver<JobResult>> enrich_rx;
  bool enrich_running = false;
  bool enrich_busy = false;
  std::optional<JobResult> enrich_result;

  // Statistics.
  std::optional<Receiver<JobResult>> stats_rx;
  bool stats_running = false;
  std::string stats_text;
  std::optional<std::string> stats_error;
  bool stats_open = false;
  std::uint32_t stats_days = 14;
  bool include_junk = false;

  // Summary.
  std::optional<Receiver<SummaryMessage>> summary_rx;
  bool summary_running = false;
  std::string summary_text;
  std::optional<std::string> summary_error;
  bool summary_open = false;
  std::optional<std::int64_t> summary_item_id;

  // Weekly report.
  std::optional<Receiver<JobResult>> weekly_rx;
  bool weekly_running = false;
  std::string weekly_markdown;
  std::optional<std::string> weekly_error;
  bool weekly_open = false;

  // Techniques.
  std::optional<Receiver<TechniqueResult>> techniques_rx;
  bool techniques_running = false;
  std::vector<std::string> technique_list;
  std::optional<std::string> technique_error;
  bool techniques_open = false;
  std::optional<std::int64_t> technique_item_id;

  // Update check.
  std::optional<Receiver<UpdateResult>> update_rx;
  bool update_checking = false;
  std::optional<std::string> update_message;
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;
  std::optional<std::string> changelog_url;
  std::optional<std::string> release_notes;
  bool show_update_available = false;
  bool show_no_updates = false;
  bool show_update_failed = false;

  // Other.
  ThemeSpec theme = theme_legacy_dark();
  AboutInfo about = build_about_info();
  bool about_open = false;
  bool initialized = false;

  // Set during a frame when another frame should follow soon.
  bool repaint_requested = false;
  JobRunners jobs = default_job_runners();
};

}  // namespace velka::ui
