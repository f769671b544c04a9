#pragma once
// Starting the workers and taking their results: the state changes of the
// jobs, free of any drawing.
#include <cstdint>

#include "velka-ti-ui/app/state.h"

namespace velka::ui {

// Starts (refused while the same job runs, as each says).
void start_ingest(GuiApp& app);
void start_enrich(GuiApp& app);  // also sets enrich_busy on every call
void spawn_stats_worker(GuiApp& app);
void spawn_summary_worker(GuiApp& app);
void spawn_weekly_worker(GuiApp& app);
void spawn_update_check(GuiApp& app);
void start_techniques(GuiApp& app, std::int64_t item_id);  // never refused; the newest wins

// Result steps of the frame routine; each takes at most one message.
void take_update_result(GuiApp& app);
void take_ingest_result(GuiApp& app);  // also polls the enrichment
bool poll_enrich_worker(GuiApp& app);
void take_weekly_result(GuiApp& app);
void take_stats_result(GuiApp& app);
void take_techniques_result(GuiApp& app);
void take_summary_result(GuiApp& app);

// True while any worker is outstanding (the window keeps frames coming).
bool any_job_outstanding(const GuiApp& app);

}  // namespace velka::ui
