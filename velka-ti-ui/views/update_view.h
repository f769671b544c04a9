#pragma once
// "Check for updates" in the application menu and its three dialogs.
#include <functional>
#include <optional>
#include <string>

#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/view.h"
#include "velka-ti-ui/views/update.h"

namespace velka::ui {

class UpdateView : public View {
 public:
  struct Runners {
    std::function<UpdateResult()> update_check;
  };

  UpdateView();

  void take_results(GuiApp& app) override;
  bool animating() const override { return job_.running(); }
  void draw_app_menu(GuiApp& app) override;
  void draw_windows(GuiApp& app) override;

  // Nothing while a check runs; otherwise the dialogs close and a check
  // starts.
  void spawn();
  void take(GuiApp& app);
  bool checking() const { return job_.running(); }

  Runners runners;
  std::optional<std::string> update_message;
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;
  std::optional<std::string> changelog_url;
  std::optional<std::string> release_notes;
  bool show_update_available = false;
  bool show_no_updates = false;
  bool show_update_failed = false;

 private:
  Job<UpdateResult> job_{"Update check failed"};
};

}  // namespace velka::ui
