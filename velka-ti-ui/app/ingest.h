#pragma once
// The console jobs of the header: ingest of yesterday's entries, indicator
// enrichment and the statistics report. Each blocks its worker thread for
// the whole child run and returns one result.
#include <cstdint>
#include <filesystem>

#include "velka-ti-ui/app/messages.h"

namespace velka::ui {

// The database these jobs act on: VELKA_TI_DB when set, else the window's.
std::filesystem::path ingest_database(const std::filesystem::path& window_db);

JobResult run_ingest_yesterday(const std::filesystem::path& window_db);
JobResult run_enrich_iocs(const std::filesystem::path& window_db);
JobResult run_cli_stats(std::uint32_t days, bool include_junk, const std::filesystem::path& window_db);

}  // namespace velka::ui
