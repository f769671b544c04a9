#pragma once
// The Actors tab: the threat actors of the reference tables as filterable
// cards, and the selected actor's profile.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velka-ti-ui/app/job.h"
#include "velka-ti-ui/app/view.h"
#include "velka-ti-ui/views/ref_intel.h"

namespace velka::ui {

class ActorsView : public View {
 public:
  // The detail load behind a card click, run on its thread; tests put their
  // own in.
  struct Runners {
    std::function<DetailLoad(const std::string& db_path, std::int64_t id)> detail = load_actor_detail_at;
  };

  // Loads the actor list on the window's connection; a failure leaves it
  // empty, silently.
  explicit ActorsView(GuiApp& app);

  const char* tab() const override { return "Actors"; }
  void take_results(GuiApp& app) override;
  bool animating() const override;
  void draw_status_row(GuiApp& app) override;
  void draw_body(GuiApp& app) override;
  void refresh(GuiApp& app, bool shown) override;

  // A card click: the card is selected at once and its detail loads (a
  // job); then the detail, or "Actor not found", or "Failed to load actor
  // detail: " and the database's message.
  void select_actor(GuiApp& app, std::int64_t id);
  // Reloads the list and the selected actor's detail (a job).
  void reload(GuiApp& app);
  void take_detail();
  void take_refresh();
  bool loading_detail() const { return detail_.running(); }

  // The cards the filter lets through, worked out again only when the list
  // or the filter text changed.
  const std::vector<std::size_t>& visible_rows();
  // The card title of actors[i], made once per list.
  const std::string& card_label(std::size_t i) const { return card_labels_[i]; }
  // The selected actor's techniques in the table's order, sorted once per
  // detail.
  const std::vector<ActorTechniqueRow>& techniques_shown() const { return techniques_shown_; }

  Runners runners;
  std::vector<ActorRow> actors;
  bool reference_data = false;
  std::string actor_filter;
  std::optional<std::int64_t> selected_actor_id;
  std::optional<std::string> actor_error;
  std::optional<ActorDetail> actor_detail;

 private:
  void set_list(std::vector<ActorRow> rows);
  void set_detail(std::optional<ActorDetail> detail);

  Job<DetailLoad> detail_{"Actor worker disconnected"};
  Job<ActorsRefresh> refresh_{"Actor worker disconnected"};
  std::vector<std::string> card_labels_;
  std::vector<std::size_t> visible_;
  // What `visible_` was made for: the filter text and the list.
  std::optional<std::string> visible_for_;
  const ActorRow* visible_list_ = nullptr;
  std::size_t visible_size_ = 0;
  std::vector<ActorTechniqueRow> techniques_shown_;
};

}  // namespace velka::ui
