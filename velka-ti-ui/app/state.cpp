/*
 * Supplies the defaults a GuiApp starts with: the version shown in About and the functions behind
 * its jobs.
 */
#include "velka-ti-ui/app/state.h"

#include "velka-ti-ui/app/ingest.h"
#include "velka-ti-ui/app/summary.h"
#include "velka-ti-ui/views/analysis.h"

namespace velka::ui {

AboutInfo build_about_info() { return AboutInfo{std::string(kVersion)}; }

JobRunners default_job_runners() {
  JobRunners r;
  r.ingest = run_ingest_yesterday;
  r.enrich = run_enrich_iocs;
  r.stats = run_cli_stats;
  r.summary = summarize_item;
  r.weekly = build_weekly_report;
  r.techniques = fetch_item_techniques;
  // The address is worked out when the check runs, not when the runners are built.
  r.update_check = [] { return check_for_update(update_manifest_url()); };
  return r;
}

}  // namespace velka::ui
