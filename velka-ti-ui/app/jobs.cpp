/*
 * Runs the window's background jobs, each on a detached thread, and moves their results into
 * GuiApp. A start function sets the job's running flag and keeps the receiver that start_worker
 * returns; the thread gets copies of its inputs, not the GuiApp. The matching take function polls
 * that receiver: Empty changes nothing for that job, while a message or Ended clears the flag and
 * the receiver, which allows the next start.
 */
#include "velka-ti-ui/app/jobs.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace velka::ui {

namespace {

// One detached thread per start; it sends what `work` returns. When `work`
// throws, the sender goes away unsent and the window reports the worker as
// disconnected.
template <class T, class Work>
Receiver<T> start_worker(Work work) {
  auto [tx, rx] = make_channel<T>();
  try {
    std::thread([tx = std::move(tx), work = std::move(work)]() mutable {
      try {
        tx.send(work());
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(rx);
}

}  // namespace

void start_ingest(GuiApp& app) {
  // Either flag blocks a second start; take_ingest_result clears both once the run has ended.
  if (app.ingest_running || app.ingest_started) return;
  app.ingest_running = app.ingest_started = true;
  app.ingest_error.reset();
  app.ingest_rx = start_worker<JobResult>([run = app.jobs.ingest, db = app.db_path] { return run(db); });
}

void start_enrich(GuiApp& app) {
  // A run without a result is still going, so a second call only sets enrich_busy. If a result is
  // already there, a new run starts and its receiver replaces the old one.
  if (!(app.enrich_running && !app.enrich_result)) {
    app.enrich_running = true;
    app.enrich_result.reset();
    app.enrich_rx = start_worker<JobResult>([run = app.jobs.enrich, db = app.db_path] { return run(db); });
  }
  app.enrich_busy = true;
}

void spawn_stats_worker(GuiApp& app) {
  if (app.stats_running) return;
  app.stats_running = true;
  // The settings are copied at the start, so changing the days or the junk option during a run
  // affects only the next one.
  app.stats_rx = start_worker<JobResult>(
      [run = app.jobs.stats, days = app.stats_days, junk = app.include_junk, db = app.db_path] {
        return run(days, junk, db);
      });
}

void spawn_summary_worker(GuiApp& app) {
  // The id is dereferenced below, so this test has to come first.
  if (app.summary_running || !app.summary_item_id) return;
  app.summary_running = true;
  app.summary_rx = start_worker<SummaryMessage>([run = app.jobs.summary, db = app.db_path, id = *app.summary_item_id] {
    // The id travels with the result, which lets take_summary_result tell whether that article is
    // still the shown one.
    return SummaryMessage{id, run(db, id)};
  });
}

void spawn_weekly_worker(GuiApp& app) {
  if (app.weekly_running) return;
  app.weekly_running = true;
  app.weekly_rx = start_worker<JobResult>([run = app.jobs.weekly, db = app.db_path] { return run(db); });
}

void spawn_update_check(GuiApp& app) {
  if (app.update_checking) return;
  app.update_checking = true;
  // Hides the last outcome until the new check has one of its own.
  app.show_update_available = app.show_no_updates = app.show_update_failed = false;
  app.update_rx = start_worker<UpdateResult>([run = app.jobs.update_check] { return run(); });
}

// Starts even while an earlier run is going. The new receiver replaces the old one, so a late
// result for the previous item cannot end up under this item_id.
void start_techniques(GuiApp& app, std::int64_t item_id) {
  app.technique_item_id = item_id;
  app.techniques_running = true;
  app.technique_error.reset();
  app.technique_list.clear();
  app.techniques_open = true;
  app.techniques_rx =
      start_worker<TechniqueResult>([run = app.jobs.techniques, db = app.db_path, item_id] { return run(db, item_id); });
  app.repaint_requested = true;
}

void take_update_result(GuiApp& app) {
  if (!app.update_rx) return;
  UpdateResult result;
  Poll p = app.update_rx->try_take(result);
  if (p == Poll::Empty) return;
  app.update_checking = false;
  app.update_rx.reset();
  app.repaint_requested = true;
  if (p == Poll::Message) {
    if (auto* info = std::get_if<UpdateInfo>(&result)) {
      app.latest_version = info->version;
      app.download_url = info->download_url;
      app.changelog_url = info->changelog_url;
      app.release_notes = info->notes;
      // After a completed check exactly one of the three show flags is set: update available, no
      // updates, or failed.
      bool newer = is_newer_version(info->version);
      app.show_update_available = newer;
      app.show_no_updates = !newer;
      app.show_update_failed = false;
      return;
    }
    // The other alternative of the result is the error text. It shares the failure flags below
    // with a worker that ended without a message.
    app.update_message = std::get<std::string>(result);
  } else {
    app.update_message = "Update check failed";
  }
  app.show_update_available = app.show_no_updates = false;
  app.show_update_failed = true;
}

void take_ingest_result(GuiApp& app) {
  JobResult result;
  Poll p = app.ingest_rx ? app.ingest_rx->try_take(result) : Poll::Empty;
  if (p == Poll::Empty) {
    // One call serves both jobs: while the ingest has nothing to take, a finished enrichment is
    // still picked up here.
    if (poll_enrich_worker(app)) app.repaint_requested = true;
    return;
  }
  app.ingest_running = app.ingest_started = false;
  app.ingest_rx.reset();
  if (p == Poll::Ended) {
    app.ingest_error = "Ingest worker disconnected";
    app.status = *app.ingest_error;
  } else if (result.ok) {
    app.ingest_error.reset();
    // Items and indicators are both reloaded after a good ingest. The status is written last, so
    // it stands whatever the reloads put there.
    refresh_items(app);
    refresh_ioc_list(app);
    app.status = result.text;
  } else {
    app.ingest_error = result.text;
    app.status = "Ingest failed: " + result.text;
  }
  // An enrichment may have finished as well; its status then replaces the one just set. The return
  // value is not needed, since a repaint is requested either way.
  poll_enrich_worker(app);
  app.repaint_requested = true;
}

// Returns true only when a run has ended, whether with a result or without one, so the caller
// knows that a repaint is due.
bool poll_enrich_worker(GuiApp& app) {
  if (!app.enrich_rx) return false;
  JobResult result;
  Poll p = app.enrich_rx->try_take(result);
  if (p == Poll::Empty) return false;
  if (p == Poll::Message && result.ok) {
    app.enrich_result = result;
    refresh_ioc_list(app);
    app.status = result.text;
  } else if (p == Poll::Message) {
    // A failure is stored as a result too, so the window can tell a failed run from one still
    // going.
    app.enrich_result = result;
    app.status = "Enrich failed: " + result.text;
  } else if (!app.enrich_result) {
    app.enrich_result = JobResult::failure("Enrich worker disconnected");
    app.status = "Enrich worker disconnected";
  }
  app.enrich_running = app.enrich_busy = false;
  app.enrich_rx.reset();
  return true;
}

namespace {

// The common shape of the text jobs shown in their windows.
bool take_text_result(std::optional<Receiver<JobResult>>& rx, bool& running, std::string& text,
                      std::optional<std::string>& error, const char* disconnected) {
  // Returns true once the job has ended. A failure leaves the earlier text in place and only sets
  // the error.
  if (!rx) return false;
  JobResult result;
  Poll p = rx->try_take(result);
  if (p == Poll::Empty) return false;
  if (p == Poll::Ended) error = disconnected;
  else if (result.ok) text = result.text;
  else error = result.text;
  running = false;
  rx.reset();
  return true;
}

}  // namespace

void take_weekly_result(GuiApp& app) {
  take_text_result(app.weekly_rx, app.weekly_running, app.weekly_markdown, app.weekly_error,
                   "Weekly worker disconnected");
}

void take_stats_result(GuiApp& app) {
  take_text_result(app.stats_rx, app.stats_running, app.stats_text, app.stats_error, "Stats worker disconnected");
}

void take_techniques_result(GuiApp& app) {
  if (!app.techniques_rx) return;
  TechniqueResult result;
  Poll p = app.techniques_rx->try_take(result);
  if (p == Poll::Empty) return;
  if (p == Poll::Message && result.ok) {
    app.technique_list = std::move(result.lines);
    app.technique_error.reset();
  } else {
    // Success clears the error and failure clears the list, so the two are not shown together.
    app.technique_list.clear();
    app.technique_error = p == Poll::Ended ? std::string("MITRE worker disconnected") : result.error;
  }
  app.techniques_running = false;
  app.techniques_rx.reset();
  app.repaint_requested = true;
}

void take_summary_result(GuiApp& app) {
  if (!app.summary_rx) return;
  SummaryMessage message;
  Poll p = app.summary_rx->try_take(message);
  if (p == Poll::Empty) return;
  // Must be cleared before the comparison below, because spawn_summary_worker returns at once
  // while summary_running is set.
  app.summary_running = false;
  app.summary_rx.reset();
  if (p == Poll::Ended) {
    app.summary_error = "Summary worker disconnected";
    return;
  }
  // If the summary of item 7 arrives while item 9 is shown, it is dropped and a run for 9 starts.
  // With no item selected the ids differ too, but spawn_summary_worker then starts nothing.
  if (app.summary_item_id != message.item_id) {
    // Made for an article the window no longer shows: drop it and make the
    // summary of the one it shows now.
    spawn_summary_worker(app);
    return;
  }
  if (message.result.ok) app.summary_text = message.result.text;
  else app.summary_error = message.result.text;
}

// Goes by the receivers rather than the running flags: a finished job still counts as outstanding
// until its result has been taken.
bool any_job_outstanding(const GuiApp& app) {
  return app.ingest_rx || app.enrich_rx || app.stats_rx || app.summary_rx || app.weekly_rx || app.techniques_rx ||
         app.update_rx;
}

}  // namespace velka::ui
