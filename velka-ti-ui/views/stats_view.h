#pragma once
// "📊 Show Stats" and the "TI Stats" window: the console program's
// statistics report for the last days.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/messages.h"
#include "velka-ti-ui/app/shown_text.h"
#include "velka-ti-ui/app/view.h"

namespace velka::ui {

class StatsView : public View {
 public:
  struct Runners {
    std::function<JobResult(std::uint32_t days, bool include_junk, const std::filesystem::path&)> stats;
  };

  StatsView();

  void take_results(GuiApp& app) override;
  bool animating() const override { return job_.running(); }
  void draw_header_buttons(GuiApp& app) override;
  void draw_windows(GuiApp& app) override;

  // The header button and the window's refresh: the text emptied, then a
  // report unless one is being made.
  void request(GuiApp& app);
  void take(GuiApp& app);
  bool running() const { return job_.running(); }

  Runners runners;
  bool stats_open = false;
  std::string stats_text;
  std::optional<ShownText> stats_error;
  std::uint32_t stats_days = 14;
  bool include_junk = false;

 private:
  Job<JobResult> job_{"Stats worker disconnected"};
};

}  // namespace velka::ui
