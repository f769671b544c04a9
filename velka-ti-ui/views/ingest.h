#pragma once
// The console jobs of the header: ingest of yesterday's entries, indicator
// enrichment and the statistics report. Each blocks its worker thread for
// the whole child run and returns one result.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/messages.h"

namespace velka::ui {

// The database these jobs act on: VELKA_TI_DB when set, else the window's.
std::filesystem::path ingest_database(const std::filesystem::path& window_db);

// With `job`, the child's output goes to it as it comes and the child is
// ended when the job is asked to stop.
JobResult run_ingest_yesterday(const std::filesystem::path& window_db, JobContext* job = nullptr);
JobResult run_enrich_iocs(const std::filesystem::path& window_db, JobContext* job = nullptr);
JobResult run_cli_stats(std::uint32_t days, bool include_junk, const std::filesystem::path& window_db);

// What a line of the ingest's output finished: a feed, read or failed
// ("[ingest] <source>", "[ingest] fetch_and_parse failed for <feed>: ...").
std::optional<std::string> ingest_feed_of_line(std::string_view line);
// The indicator a line of the enrichment's output is about ("[vt] <type>
// <value> -> ...", "[urlhaus] ...", "Enrich failed for (<type> <value>)").
std::optional<std::string> enrich_indicator_of_line(std::string_view line);

// The progress line of a busy card: "<n> of <N>" when the output counts so,
// else how many units its lines named ("feeds read: 3"); empty at first.
std::string busy_progress(const JobProgress& progress, std::string_view units);

}  // namespace velka::ui
