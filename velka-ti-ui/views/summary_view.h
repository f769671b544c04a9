#pragma once
// "View Summary" in every article row and the "Item Summary" window: the
// console program summarises the article, then the stored summary shows.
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

class SummaryView : public View {
 public:
  struct Runners {
    std::function<JobResult(const std::filesystem::path&, std::int64_t)> summary;
  };

  SummaryView();

  void take_results(GuiApp& app) override;
  bool animating() const override { return job_.running(); }
  void draw_windows(GuiApp& app) override;
  std::vector<ArticleAction> article_actions() override;

  // "View Summary" on a row: the window shows the article, emptied, and its
  // summary is made unless one is being made.
  void open_for(GuiApp& app, std::int64_t item_id);
  // "Regenerate" and the start above: nothing while one runs or without an
  // article.
  void spawn(GuiApp& app);
  void take(GuiApp& app);
  bool running() const { return job_.running(); }

  Runners runners;
  bool summary_open = false;
  std::optional<std::int64_t> summary_item_id;
  std::string summary_text;
  std::optional<ShownText> summary_error;

 private:
  Job<SummaryMessage> job_{"Summary worker disconnected"};
};

}  // namespace velka::ui
