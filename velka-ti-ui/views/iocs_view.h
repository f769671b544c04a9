#pragma once
// The IOCs tab: the newest indicators other than URLs with their
// reputation, a filter box, and links to the reputation pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/view.h"
#include "velka-ti-ui/views/lists.h"

namespace velka::ui {

// `filter` is already trimmed and lower-cased; empty shows every row.
bool ioc_matches_filter(std::string_view filter, const IocRow& row);

// The reputation page of an indicator, for the types that have one.
std::optional<std::string> virustotal_gui_link(std::string_view type, std::string_view value);

class IocsView : public View {
 public:
  // Loads the first 50 indicators on the window's connection. Throws
  // velka::Error when they cannot be read; start-up then ends.
  explicit IocsView(GuiApp& app);

  const char* tab() const override { return "IOCs"; }
  void take_results(GuiApp& app) override;
  bool animating() const override;
  void draw_status_row(GuiApp& app) override;
  void draw_body(GuiApp& app) override;
  void refresh(GuiApp& app, bool shown) override;
  void changed(GuiApp& app, unsigned changes, const std::optional<std::string>& status_after) override;

  // Reloads the indicators (a job); a failure goes to the IOC message and
  // keeps the list.
  void reload(GuiApp& app);
  void choose_limit(GuiApp& app, std::uint64_t limit);
  void take_reload();
  bool loading() const { return reload_.running(); }
  // The rows the filter text lets through, in list order; worked out again
  // only when the list or the filter text changed.
  const std::vector<std::size_t>& shown_rows();

  std::vector<IocRow> iocs;
  std::uint64_t ioc_limit = 100;
  std::optional<std::string> ioc_error;
  std::string ioc_filter;

 private:
  // The only writer of `iocs`.
  void set_list(std::vector<IocRow> rows);

  Job<IocsLoad> reload_{"IOC list worker disconnected"};
  std::vector<std::size_t> shown_;
  std::optional<std::string> shown_for_;  // the filter text `shown_` was made for
};

}  // namespace velka::ui
