#pragma once
// "📅 Weekly Report" and its window: the last seven days as Markdown, to
// read, copy and save beside the database.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shared/core/time.h"
#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/messages.h"
#include "velka-ti-ui/app/view.h"

namespace velka::ui {

class WeeklyView : public View {
 public:
  struct Runners {
    std::function<JobResult(const std::filesystem::path&)> weekly;
  };

  WeeklyView();

  void take_results(GuiApp& app) override;
  bool animating() const override { return job_.running(); }
  void draw_header_buttons(GuiApp& app) override;
  void draw_windows(GuiApp& app) override;

  // The header button and "Regenerate": the text emptied, then a report
  // unless one is being made.
  void request(GuiApp& app);
  void take(GuiApp& app);
  bool running() const { return job_.running(); }
  // "Export .md": writes the report on screen and names the file in the
  // toast. Refuses, with the weekly error text, while the report is being
  // made, after it failed or when there is none.
  void export_report(GuiApp& app, timeutil::Instant now);

  Runners runners;
  bool weekly_open = false;
  std::string weekly_markdown;
  std::optional<std::string> weekly_error;

 private:
  Job<JobResult> job_{"Weekly worker disconnected"};
};

}  // namespace velka::ui
