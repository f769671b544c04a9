#pragma once
// The header's exports: the STIX bundle through the console program, and
// the YARA, Sigma and Snort rule files from the database. Each runs as a
// job and reports in the status message.
#include <filesystem>
#include <functional>
#include <string>

#include "shared/core/time.h"
#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/view.h"
#include "velka-ti-ui/views/rules.h"

namespace velka::ui {

// Runs "export-stix" in the database's folder and waits for it (on a job's
// thread); returns the status message.
std::string run_stix_export(const std::filesystem::path& window_db, JobContext* job = nullptr);

class ExportsView : public View {
 public:
  // The work behind the buttons; tests put their own in.
  struct Runners {
    std::function<std::string(const std::filesystem::path&, JobContext&)> stix;
    std::function<std::string(const std::filesystem::path&, const RuleKind&)> rules;
  };

  ExportsView();

  void take_results(GuiApp& app) override;
  bool animating() const override { return stix_.running() || rules_.running(); }
  void draw_header_buttons(GuiApp& app) override;

  // Start an export unless one of its kind runs; the button shows it
  // running until its message comes.
  void start_stix(GuiApp& app);
  void start_rules(GuiApp& app, const RuleKind& kind);
  bool stix_running() const { return stix_.running(); }
  bool rules_running() const { return rules_.running(); }

  Runners runners;

 private:
  Job<std::string> stix_{"STIX export worker disconnected"};
  Job<std::string> rules_{"Rule export worker disconnected"};
};

}  // namespace velka::ui
