// What the window looks like beyond its data: where windows open and
// whether their buttons show, wrapping and cutting of long texts, empty
// states, the icon and when frames are drawn.
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/ui/frame_driver.h"
#include "velka-ti-ui/app/frame_pacer.h"
#include "velka-ti-ui/app/icons.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/stats_view.h"
#include "velka-ti-ui/views/summary_view.h"
#include "velka-ti-ui/views/techniques_view.h"
#include "velka-ti-ui/views/weekly_view.h"
#include "velka-ti/ref_intel/ref_schema.h"

namespace velka::test {
namespace {

// ImGui keeps a window under its name once it was drawn, so this reads the place it had last. A
// title that was never drawn gives an empty rect, which would pass inside() as a point in the
// corner; the caller therefore checks x1 > x0 first.
ui::ProbeRect window_rect(const char* title) {
  ImGuiWindow* w = ImGui::FindWindowByName(title);
  if (!w) return {};
  return {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
}

// Touching edges count as inside, without any tolerance: an x1 of 1460 fits an outer x1 of 1460,
// and 1460.5 does not.
bool inside(const ui::ProbeRect& inner, const ui::ProbeRect& outer) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

TEST_F(FrameDriver, WindowsOpenApartWithTheirCloseButtonInView) {
  auto app = make_app(dir_ / "ti.db");
  auto& weekly = app->view<ui::WeeklyView>();
  auto& stats = app->view<ui::StatsView>();
  auto& summary = app->view<ui::SummaryView>();
  auto& mitre = app->view<ui::TechniquesView>();
  // The stub runners answer at once with fixed results and ignore their arguments, so item id 1
  // below needs no row in the database.
  weekly.runners.weekly = [](const std::filesystem::path&) { return ui::JobResult::success("# report\n"); };
  stats.runners.stats = [](std::uint32_t, bool, const std::filesystem::path&) { return ui::JobResult::success("stats"); };
  summary.runners.summary = [](const std::filesystem::path&, std::int64_t) { return ui::JobResult::success("text"); };
  mitre.runners.techniques = [](const std::filesystem::path&, std::int64_t) {
    return ui::TechniqueResult{true, {"T1566 Phishing"}, ""};
  };
  // Two windows open by their flag alone, the other two through the calls that take an item. The
  // four have to be open in the same frame, because their places are compared with one another.
  weekly.weekly_open = stats.stats_open = true;
  summary.open_for(*app, 1);
  mitre.start(*app, 1);
  settle_frames(*app);
  // A window that fits itself to its content takes its size from the frame before, so one that
  // grew with its result has its final rect only a frame later.
  frame(*app);

  static const struct {
    const char* title;
    const char* close;
  } windows[] = {{"Weekly Report", "weekly:close"},
                 {"TI Stats", "stats:close"},
                 {"Item Summary", "summary:close"},
                 {"MITRE Techniques", "techniques:close"}};
  std::vector<ui::ProbeRect> placed;
  for (const auto& w : windows) {
    SCOPED_TRACE(w.title);
    ui::ProbeRect r = window_rect(w.title);
    ASSERT_GT(r.x1, r.x0);
    // Inside the program's window, with its Close button in view.
    EXPECT_TRUE(inside(r, ui::ProbeRect{0, 0, 1460, 670}));
    auto close = ui::probe_find(w.close);
    ASSERT_TRUE(close);
    EXPECT_TRUE(inside(*close, r));
    // Windows may overlap, but no two may share a top left corner, or one could hide the other. As
    // `placed` grows, a window meets the ones before it: 0 + 1 + 2 + 3 = 6 pairs.
    for (const ui::ProbeRect& other : placed) EXPECT_FALSE(other.x0 == r.x0 && other.y0 == r.y0) << "stacked";
    placed.push_back(r);
  }
}

TEST_F(FrameDriver, WeeklyReportWrapsLongLines) {
  auto app = make_app(dir_ / "ti.db");
  auto& weekly = app->view<ui::WeeklyView>();
  // The line comes to 885 characters: 15 for the start, 10 entries of 21 and 30 of 22. That is far
  // more than a window 1460 pixels wide can show in one line, so it has to wrap.
  std::string line = "- Top sources: ";
  for (int i = 0; i < 40; ++i) line += "Source number " + std::to_string(i) + " (3), ";
  weekly.runners.weekly = [line](const std::filesystem::path&) {
    return ui::JobResult::success("# Weekly Report\n" + line + "\n");
  };
  weekly.weekly_open = true;
  weekly.request(*app);
  settle_frames(*app);
  auto box = ui::probe_find("weekly:text");
  auto text = ui::probe_find("##weekly_markdown:lines");
  ASSERT_TRUE(box && text);
  EXPECT_LE(text->x1, box->x1);            // no line runs out of the box
  EXPECT_GT(text->y1 - text->y0, 60.0f);  // the long one took several lines
}

TEST_F(FrameDriver, TechniqueGridCutsLongTextsAndShowsThemOnHover) {
  auto app = make_app(dir_ / "ti.db");
  // The reference tables must exist before the inserts below, and the link row in
  // ref_actor_techniques names the ids of the two rows stored ahead of it.
  ref_intel::init_ref_schema(app->conn);
  app->conn.execute("INSERT INTO ref_actors(id, canonical_name) VALUES (1, 'Alpha Bear')");
  app->conn.execute(
      "INSERT INTO ref_techniques(technique_id, technique_name, tactic) VALUES ('T1059.001', 'PowerShell with a "
      "name long enough that no column of this grid can hold it on one line in any window', 'execution')");
  app->conn.execute("INSERT INTO ref_actor_techniques(actor_id, technique_id) VALUES (1, 'T1059.001')");
  auto& actors = app->view<ui::ActorsView>();
  actors.reload(*app);
  app->view_mode = ui::kActorsView;
  settle_frames(*app);
  // The selection starts a load of its own, so the frames have to settle a second time before the
  // technique's name can be found among the probes.
  actors.select_actor(*app, 1);
  settle_frames(*app);
  auto name = ui::probe_find("technique_name:T1059.001");
  ASSERT_TRUE(name);
  EXPECT_LE(name->x1, 1460.0f - 6);  // cut at its column, inside the panel
  // The probed rect is the part left after the cut, so its middle lies on text that is really
  // drawn.
  ImGui::GetIO().MousePos = ImVec2((name->x0 + name->x1) / 2, (name->y0 + name->y1) / 2);
  frame(*app);
  frame(*app);
  // ImGui gives its tooltip window this name itself and keeps the window once it was made. Finding
  // it does not prove that it shows now; Active does.
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_TRUE(tooltip);
  EXPECT_TRUE(tooltip->Active) << "the whole name shows on hover";
}

TEST_F(FrameDriver, EmptyStatesSayWhatToDo) {
  auto app = make_app(dir_ / "ti.db");
  settle_frames(*app);
  EXPECT_TRUE(ui::probe_find("items:empty"));
  click(*app, "view:IOCs");
  EXPECT_TRUE(ui::probe_find("iocs:empty"));
  click(*app, "view:Actors");
  EXPECT_TRUE(ui::probe_find("actors:empty"));

  insert_item(app->conn, {.url = "https://a.example/1"});
  click(*app, "view:Items");
  click(*app, "btn:refresh");
  // The click only asks for a reload; settle_frames waits until the new row has been read and
  // drawn.
  settle_frames(*app);
  EXPECT_FALSE(ui::probe_find("items:empty"));
}

// A new pacer grants three frames and then waits for events. input() grants three again, which
// gives the toolkit time to settle things that need more than one frame, such as a popup's size.
TEST(Pacing, AnIdleWindowDrawsNothingUntilInput) {
  ui::FramePacer pacer;
  using W = ui::FramePacer::Wait;
  std::vector<W> waits;
  for (int i = 0; i < 5; ++i) waits.push_back(pacer.next(false));
  EXPECT_EQ(waits, (std::vector<W>{W::Frame, W::Frame, W::Frame, W::UntilEvent, W::UntilEvent}));
  pacer.input();  // a key, the mouse, a finished job
  waits.clear();
  for (int i = 0; i < 4; ++i) waits.push_back(pacer.next(false));
  EXPECT_EQ(waits, (std::vector<W>{W::Frame, W::Frame, W::Frame, W::UntilEvent}));
  // Ten calls are more than the three frames granted after input, so a busy window does not live
  // off that allowance.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pacer.next(true), W::Frame);  // a spinner turns

  TempDir dir;
  auto app = make_app(dir / "ti.db");
  EXPECT_FALSE(app->wants_frames());
  app->view<ui::StatsView>().runners.stats = [](std::uint32_t, bool, const std::filesystem::path&) {
    return ui::JobResult::success("stats");
  };
  app->view<ui::StatsView>().request(*app);
  EXPECT_TRUE(app->wants_frames());
  settle(*app);
  // A standing repaint request would ask for frames as well. Clearing it leaves the next check to
  // tell only whether the ended job still wants them.
  app->repaint_requested = false;
  EXPECT_FALSE(app->wants_frames());
  app->show_toast("Export completed: /tmp/x.md");
  EXPECT_TRUE(app->wants_frames());  // it fades
}

TEST(WindowIcon, DrawnByTheProgram) {
  const int size = 48;
  std::vector<std::uint8_t> icon = ui::window_icon(size);
  ASSERT_EQ(icon.size(), static_cast<std::size_t>(size * size * 4));
  // Pixels lie row by row with four bytes each, red, green, blue, alpha: at(24, 3) starts at byte
  // (3 * 48 + 24) * 4 = 672.
  auto at = [&](int x, int y) { return &icon[(static_cast<std::size_t>(y) * size + x) * 4]; };
  EXPECT_EQ(at(0, 0)[3], 0);             // round: the corners are clear
  EXPECT_EQ(at(size / 2, 3)[3], 255);    // the disc
  EXPECT_EQ(at(size / 2, 3)[1], 66);     // in orange
  int white = 0;
  // Red and green above 240 tell white from the disc, whose green is 66. Pixels blended with the
  // orange at an edge fall below that and are not counted.
  for (int i = 0; i < size * size; ++i)
    if (icon[i * 4] > 240 && icon[i * 4 + 1] > 240 && icon[i * 4 + 3] == 255) ++white;
  EXPECT_GT(white, 100);  // the ring and the V
}

}  // namespace
}  // namespace velka::test
