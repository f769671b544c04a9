#pragma once
// "MITRE Techniques" in every article row and its window: the console
// program tags the article, then its techniques are listed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/messages.h"
#include "velka-ti-ui/app/shown_text.h"
#include "velka-ti-ui/app/view.h"

namespace velka::ui {

class TechniquesView : public View {
 public:
  struct Runners {
    std::function<TechniqueResult(const std::filesystem::path&, std::int64_t)> techniques;
  };

  TechniquesView();

  void take_results(GuiApp& app) override;
  bool animating() const override { return job_.running(); }
  void draw_windows(GuiApp& app) override;
  std::vector<ArticleAction> article_actions() override;

  // A row's button: the window opens emptied for the article and a new job
  // starts; only the newest one's list is shown.
  void start(GuiApp& app, std::int64_t item_id);
  void take(GuiApp& app);
  bool running() const { return job_.running(); }

  Runners runners;
  bool techniques_open = false;
  std::optional<std::int64_t> technique_item_id;
  std::vector<std::string> technique_list;
  std::optional<ShownText> technique_error;

 private:
  Job<TechniqueResult> job_{"MITRE worker disconnected"};
};

}  // namespace velka::ui
