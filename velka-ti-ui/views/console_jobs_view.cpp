/*
 * Starts the ingest and enrichment jobs with copies of their runner and the database path, and
 * turns each outcome into stored state, a status message and, where data may have changed, an
 * announcement. The take functions do nothing until an outcome is there, then tell apart a
 * cancelled job, one without a result, a success and a reported failure. ingest_started and
 * enrich_busy stay set until that outcome is taken.
 */
#include "velka-ti-ui/views/console_jobs_view.h"

#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/ingest.h"

namespace velka::ui {

void ConsoleJobsView::start_ingest(GuiApp& app) {
  // ingest_started outlasts the work itself, so no second ingest can start before the first one's
  // outcome is taken.
  if (ingest_.running() || ingest_started) return;
  ingest_started = true;
  ingest_error.reset();
  ingest_.start([run = runners.ingest, db = app.db_path](JobContext& job) { return run(db, job); });
}

void ConsoleJobsView::start_enrich(GuiApp& app) {
  if (!enrich_.running()) {
    enrich_result.reset();
    enrich_.start([run = runners.enrich, db = app.db_path](JobContext& job) { return run(db, job); });
  }
  enrich_busy = true;
}

void ConsoleJobsView::take_ingest(GuiApp& app) {
  auto done = ingest_.take();
  if (!done) return;
  ingest_started = false;
  app.repaint_requested = true;
  if (done->cancelled) {
    // What the child stored before it ended is shown; nothing else is
    // written for it.
    ingest_error = "cancelled";
    app.set_status("Ingest cancelled");
    app.announce(kItemsChanged | kIocsChanged, std::string("Ingest cancelled"));
  } else if (!done->result) {
    ingest_error = done->failure;
    app.set_status(done->failure);
  } else if (done->result->ok) {
    ingest_error.reset();
    app.set_status(done->result->text);
    app.announce(kItemsChanged | kIocsChanged, done->result->text);
  } else {
    ingest_error = done->result->text;
    app.set_status("Ingest failed: " + done->result->text);
  }
}

void ConsoleJobsView::take_enrich(GuiApp& app) {
  auto done = enrich_.take();
  if (!done) return;
  app.repaint_requested = true;
  if (done->cancelled) {
    enrich_result = JobResult::failure("cancelled");
    app.set_status("Enrichment cancelled");
    app.announce(kIocsChanged);
  } else if (!done->result) {
    // start_enrich() empties enrich_result, so a value found here was set since then and is kept.
    if (!enrich_result) {
      enrich_result = JobResult::failure(done->failure);
      app.set_status(done->failure);
    }
  } else if (done->result->ok) {
    enrich_result = *done->result;
    app.announce(kIocsChanged);
    app.set_status(done->result->text);
  } else {
    enrich_result = *done->result;
    app.set_status("Enrich failed: " + done->result->text);
  }
  enrich_busy = false;
}

}  // namespace velka::ui
