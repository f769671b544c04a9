/*
 * Keeps the actor list and the selected actor's profile, and fills both from background jobs. A
 * card click or a reload starts a job that works on its own copies of the database path and actor
 * id; a later take call moves the finished outcome into the view. Rows enter through set_list()
 * and set_detail(), which also register their characters for the fonts and rebuild what is derived
 * from them. The filtered row indices are cached together with the filter text and the list they
 * were made for.
 */
#include "velka-ti-ui/views/actors_view.h"

#include "velka-ti-ui/app/glyphs.h"
#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

namespace {

void note_glyphs(const ActorRow& a) {
  for (const auto* text : {&a.short_name, &a.description, &a.origin_country, &a.motivation, &a.first_seen,
                           &a.last_seen, &a.confidence})
    if (*text) glyph_needs().add(**text);
  glyph_needs().add(a.canonical_name);
}

}  // namespace

void ActorsView::set_list(std::vector<ActorRow> rows) {
  actors = std::move(rows);
  card_labels_.clear();
  for (const ActorRow& a : actors) {
    note_glyphs(a);
    card_labels_.push_back(actor_card_label(a));
  }
  // An empty visible_for_ equals no filter text, not even "", so the next visible_rows() filters
  // again even if the new list has the old address and size.
  visible_for_.reset();
}

void ActorsView::set_detail(std::optional<ActorDetail> detail) {
  actor_detail = std::move(detail);
  techniques_shown_.clear();
  if (!actor_detail) return;
  note_glyphs(actor_detail->actor);
  for (const std::string& alias : actor_detail->aliases) glyph_needs().add(alias);
  for (const ActorTechniqueRow& t : actor_detail->techniques) {
    glyph_needs().add(t.technique_name);
    if (t.tactic) glyph_needs().add(*t.tactic);
    if (t.note) glyph_needs().add(*t.note);
  }
  for (const ActorMalwareRow& m : actor_detail->malware) glyph_needs().add(m.family_name);
  for (const ActorSectorRow& s : actor_detail->sectors) glyph_needs().add(s.sector_name);
  techniques_shown_ = techniques_by_prevalence(actor_detail->techniques);
}

const std::vector<std::size_t>& ActorsView::visible_rows() {
  if (visible_for_ == actor_filter && visible_list_ == actors.data() && visible_size_ == actors.size())
    return visible_;
  // `actors` is public and can be filled without set_list(); a new address or count makes the
  // titles again, so that card_labels_[i] still belongs to actors[i].
  if (visible_list_ != actors.data() || card_labels_.size() != actors.size()) {
    card_labels_.clear();
    for (const ActorRow& a : actors) card_labels_.push_back(actor_card_label(a));
  }
  const std::string needle = actor_needle(actor_filter);
  visible_.clear();
  for (std::size_t i = 0; i < actors.size(); ++i)
    if (actor_matches_filter(needle, actors[i])) visible_.push_back(i);
  visible_for_ = actor_filter;
  visible_list_ = actors.data();
  visible_size_ = actors.size();
  return visible_;
}

void ActorsView::select_actor(GuiApp& app, std::int64_t id) {
  selected_actor_id = id;
  detail_.start([run = runners.detail, db = app.db_path.string(), id] { return run(db, id); });
}

void ActorsView::take_detail() {
  auto done = detail_.take();
  if (!done) return;
  const DetailLoad* load = done->result ? &*done->result : nullptr;
  if (load && load->detail) {
    if (auto* found = std::get_if<ActorDetail>(&*load->detail)) {
      set_detail(std::move(*found));
      actor_error.reset();
    } else {
      set_detail(std::nullopt);
      actor_error = "Actor not found";
    }
    return;
  }
  set_detail(std::nullopt);
  // Without a result there is no load to ask, and the job's own failure text is shown instead.
  actor_error = "Failed to load actor detail: " + (load ? load->error : done->failure);
}

void ActorsView::reload(GuiApp& app) {
  refresh_.start([db = app.db_path.string(), selected = selected_actor_id] { return refresh_actors_at(db, selected); });
}

void ActorsView::take_refresh() {
  auto done = refresh_.take();
  if (!done) return;
  if (!done->result || !done->result->actors) {
    actor_error = "Failed to refresh actors: " + (done->result ? done->result->error : done->failure);
    return;
  }
  ActorsRefresh& r = *done->result;
  set_list(std::move(*r.actors));
  reference_data = r.reference_data;
  actor_error.reset();
  // A card clicked meanwhile has its own load under way.
  if (!r.selected || r.selected != selected_actor_id || detail_.running()) return;
  if (!r.detail.detail) {
    actor_error = "Failed to refresh selected actor: " + r.detail.error;
  } else if (auto* found = std::get_if<ActorDetail>(&*r.detail.detail)) {
    set_detail(std::move(*found));
  } else {
    // The load worked but returned no profile for this id, so the selection goes together with the
    // detail.
    selected_actor_id.reset();
    set_detail(std::nullopt);
  }
}

}  // namespace velka::ui
