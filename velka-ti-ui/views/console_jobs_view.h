#pragma once
// The header's console jobs, ingest of yesterday's entries and indicator
// enrichment: their buttons, and the busy card over the dimmed window with
// the job's progress and Cancel.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/messages.h"
#include "velka-ti-ui/app/view.h"

namespace velka::ui {

class ConsoleJobsView : public View {
 public:
  // The work behind the two buttons, run on their threads; tests put their
  // own in.
  struct Runners {
    std::function<JobResult(const std::filesystem::path&, JobContext&)> ingest;
    std::function<JobResult(const std::filesystem::path&, JobContext&)> enrich;
  };

  ConsoleJobsView();

  void take_results(GuiApp& app) override;
  bool animating() const override;
  bool dims_panels() const override { return ingest_.running() || enrich_busy; }
  void draw_header_buttons(GuiApp& app) override;
  void draw_windows(GuiApp& app) override;

  // "↓ Ingest (yesterday)": nothing while an ingest runs.
  void start_ingest(GuiApp& app);
  // "Enrich IOCs": starts unless one runs; shows the notice on every click.
  void start_enrich(GuiApp& app);
  // Cancel on a busy card: the console child is ended; the job then
  // reports "cancelled" and the lists show what the child had stored.
  void cancel_ingest() { ingest_.cancel(); }
  void cancel_enrich() { enrich_.cancel(); }
  bool ingest_running() const { return ingest_.running(); }
  bool enrich_running() const { return enrich_.running(); }
  JobProgress ingest_progress() const { return ingest_.progress(); }
  JobProgress enrich_progress() const { return enrich_.progress(); }

  void take_ingest(GuiApp& app);
  void take_enrich(GuiApp& app);

  Runners runners;
  bool ingest_started = false;
  std::optional<std::string> ingest_error;
  bool enrich_busy = false;
  std::optional<JobResult> enrich_result;

 private:
  Job<JobResult> ingest_;
  Job<JobResult> enrich_;
};

}  // namespace velka::ui
