#pragma once
// The Items tab: the newest articles or the hits of a search, the status
// message above them, and the row buttons that other views add.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/view.h"
#include "velka-ti-ui/views/lists.h"
#include "velka-ti-ui/views/search.h"

namespace velka::ui {

class ItemsView : public View {
 public:
  // The search behind the box, run on its thread; tests put their own in.
  struct Runners {
    std::function<SearchLoad(const std::string& db_path, std::string_view text, std::uint64_t limit)> search =
        search_database;
  };

  // Loads the first 50 articles on the window's connection. Throws
  // velka::Error when they cannot be read; start-up then ends.
  explicit ItemsView(GuiApp& app);

  const char* tab() const override { return "Items"; }
  void first_frame(GuiApp& app) override;
  void take_results(GuiApp& app) override;
  bool animating() const override;
  void draw_status_row(GuiApp& app) override;
  void draw_body(GuiApp& app) override;
  void refresh(GuiApp& app, bool shown) override;
  void changed(GuiApp& app, unsigned changes, const std::optional<std::string>& status_after) override;

  // Recounts and reloads the articles (a job). Failures go to the status
  // message, success clears it; `status_after` then replaces it.
  void reload(GuiApp& app, std::optional<std::string> status_after = std::nullopt);
  // Runs the search of the box with the item row limit (a job): hits
  // replace the list; a blank text puts the list back at once.
  void run_search(GuiApp& app);
  // A row-limit choice: the new limit, then the search again while its hits
  // are shown, else the list.
  void choose_limit(GuiApp& app, std::uint64_t limit);
  // Empties the search (text, hits, flag) and drops one still running.
  void clear_search();
  bool loading() const { return reload_.running(); }
  bool searching() const { return search_.running(); }

  // The results of finished jobs, applied (the frame routine's step).
  void take_reload(GuiApp& app);
  void take_search(GuiApp& app);

  Runners runners;
  std::vector<ItemRow> items;
  std::uint64_t total_items = 0;  // counted on the first frame
  std::uint64_t item_limit = 50;
  std::string search_text;
  std::vector<SearchHit> search_hits;
  bool search_active = false;

 private:
  // Puts in the rows and notes the characters they show.
  void set_items(std::vector<ItemRow> rows);

  struct Reload {
    ItemsLoad load;
    std::optional<std::string> status_after;
  };
  Job<Reload> reload_{"Item list worker disconnected"};
  Job<SearchLoad> search_{"Search worker disconnected"};
};

}  // namespace velka::ui
