// The analysis views driven frame by frame: the actor cards, the filter, the
// detail, the technique links, the search row and the techniques window.
#include "tests/ui/frame_driver.h"
#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/techniques_view.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::test {
namespace {

// Drives the actor, search and technique views through drawn frames, clicking on named probes and
// then reading the views' fields. Work started by a click runs beside the window, so results are
// checked after settle_frames. The fixture adds a small set of actors and a way to type text. Each
// test builds its own window state over a fresh database.
class ViewsFrames : public FrameDriver {
 protected:
  // "ru" occurs in actor 1's country and in actor 2's motivation but nowhere in actor 3, which the
  // filter test relies on. Only actor 1 has a technique, for the link test.
  void seed_actors(db::Connection& conn) {
    ref_intel::init_ref_schema(conn);
    conn.execute(
        "INSERT INTO ref_actors(id, canonical_name, short_name, origin_country, motivation) VALUES "
        "(1, 'Alpha Bear', 'AB', 'Russia', 'espionage'), (2, 'Coral Tide', NULL, 'Vietnam', 'Rush for data'), "
        "(3, 'Quiet Owl', NULL, 'Iran', 'sabotage')");
    conn.execute("INSERT INTO ref_techniques(technique_id, technique_name) VALUES ('T1059.001', 'PowerShell')");
    conn.execute("INSERT INTO ref_actor_techniques(actor_id, technique_id, prevalence) VALUES (1, 'T1059.001', 'high')");
  }

  // The characters are queued in ImGui's input and taken up by the frame drawn here. A text box
  // must already have the focus, so click it first.
  void type(ui::GuiApp& app, const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(app);
  }
};

TEST_F(ViewsFrames, ActorCardsFilterDetailAndTechniqueLink) {
  auto app = make_app(dir_ / "ti.db");
  seed_actors(app->conn);
  auto& actors = app->view<ui::ActorsView>();
  // The actors are seeded after make_app, so the list is loaded by hand here.
  actors.actors = ui::load_actor_list(app->conn);
  app->view_mode = ui::kActorsView;
  std::vector<std::string> opened;
  // The opener records addresses instead of opening them. It holds a reference to the local
  // vector, so it is reset at the end of the test.
  ui::set_opener([&](const std::string& t) { opened.push_back(t); });
  settle_frames(*app);
  for (const char* card : {"actor:1", "actor:2", "actor:3"}) EXPECT_TRUE(ui::probe_find(card)) << card;
  EXPECT_TRUE(ui::probe_find("actor:select_hint"));

  // Typing into the filter narrows the cards on the next frame.
  click(*app, "filter");
  // Matches "Russia" and "Rush for data", so the filter looks beyond names and ignores case.
  type(*app, "ru");
  EXPECT_EQ(actors.actor_filter, "ru");
  frame(*app);
  EXPECT_TRUE(ui::probe_find("actor:1"));
  EXPECT_TRUE(ui::probe_find("actor:2"));
  EXPECT_FALSE(ui::probe_find("actor:3"));

  // A card click selects it at once and loads the detail beside the window;
  // its technique id opens the page.
  click(*app, "actor:1");
  EXPECT_EQ(actors.selected_actor_id, 1);
  settle_frames(*app);
  ASSERT_TRUE(actors.actor_detail);
  EXPECT_EQ(actors.actor_detail->actor.canonical_name, "Alpha Bear");
  EXPECT_TRUE(ui::probe_find("actor:detail_name"));
  // The dot in the id becomes a slash in the address: T1059.001 gives T1059/001.
  click(*app, "technique:T1059.001");
  EXPECT_EQ(opened, std::vector<std::string>{"https://attack.mitre.org/techniques/T1059/001/"});

  // An actor gone since the list was loaded.
  app->conn.execute("DELETE FROM ref_actors WHERE id = 2");
  // The card is still there because the list in memory was not reloaded, and "Rush for data" still
  // passes the filter. The selection stays on 2 while the old detail goes.
  click(*app, "actor:2");
  settle_frames(*app);
  EXPECT_EQ(actors.actor_error, "Actor not found");
  EXPECT_FALSE(actors.actor_detail);
  EXPECT_EQ(actors.selected_actor_id, 2);
  EXPECT_TRUE(ui::probe_find("actor:error"));
  EXPECT_TRUE(ui::probe_find("actor:select_hint"));
  ui::set_opener({});
}

TEST_F(ViewsFrames, SearchRowAndLimitSelector) {
  auto app = make_app(dir_ / "ti.db");
  auto id = insert_item(app->conn, {.url = "https://a.example/1", .published_at = "2024-05-01T00:00:00Z"});
  insert_ioc(app->conn, id, "domain", "evil.example");
  insert_item(app->conn, {.url = "https://a.example/2", .published_at = "2024-05-02T00:00:00Z"});
  auto& items = app->view<ui::ItemsView>();
  settle_frames(*app);
  EXPECT_EQ(items.items.size(), 2u);

  click(*app, "search:text");
  type(*app, "evil");
  EXPECT_FALSE(items.search_active);  // typing alone searches nothing
  // "evil" stands only in the first article's indicator, so the one hit comes from the indicator
  // table.
  click(*app, "search:button");
  settle_frames(*app);
  EXPECT_TRUE(items.search_active);
  ASSERT_EQ(items.search_hits.size(), 1u);
  EXPECT_EQ(items.search_hits[0].id, id);

  // The limit choice re-runs the search.
  items.search_text = "a.example";
  // The new text is in both addresses, so two hits can only come from a fresh search.
  click(*app, "limit:250");
  settle_frames(*app);
  EXPECT_EQ(items.item_limit, 250u);
  EXPECT_EQ(items.search_hits.size(), 2u);
}

// A slow answer to an earlier request must not replace the list of a later one.
TEST_F(ViewsFrames, SecondTechniquesRequestWins) {
  auto app = make_app(dir_ / "ti.db");
  for (int i = 1; i <= 2; ++i)
    insert_item(app->conn, {.url = "https://a.example/" + std::to_string(i),
                            .published_at = "2024-05-0" + std::to_string(i) + "T00:00:00Z"});
  auto& mitre = app->view<ui::TechniquesView>();
  // Shared with the runner, so the gate outlives whichever of the test and the waiting job ends
  // first.
  auto first_gate = std::make_shared<Gate>();
  // The job for article 1 blocks until the gate opens, and the one for article 2 answers at once.
  // That fixes the order: the second request finishes first.
  mitre.runners.techniques = [first_gate](const std::filesystem::path&, std::int64_t id) {
    if (id == 1) first_gate->wait();
    return ui::TechniqueResult{true, {"list of " + std::to_string(id)}, ""};
  };
  settle_frames(*app);
  click(*app, "row:1:mitre");
  mitre.techniques_open = false;  // the window lies over the table
  click(*app, "row:2:mitre");
  settle_frames(*app);
  EXPECT_EQ(mitre.technique_list, std::vector<std::string>{"list of 2"});
  first_gate->release();
  // The late answer should leave no trace, so there is no change to wait for. Fifty frames with 2
  // ms pauses give it at least 100 ms to arrive and be wrongly shown.
  for (int i = 0; i < 50; ++i) {
    frame(*app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(mitre.technique_list, std::vector<std::string>{"list of 2"});
  EXPECT_EQ(mitre.technique_item_id, 2);
}

}  // namespace
}  // namespace velka::test
