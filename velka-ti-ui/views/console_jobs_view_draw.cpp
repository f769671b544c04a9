// The ingest and enrichment buttons and their busy cards.
#include <algorithm>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/console_jobs_view.h"
#include "velka-ti-ui/views/ingest.h"

namespace velka::ui {

namespace {

// What one busy card shows. The id becomes part of the window's name, so cards drawn in the same
// frame need different ids. id and label are borrowed pointers and must stay valid during the
// call.
struct Card {
  const char* id;
  const char* label;
  std::string progress;
  std::string last_line;
  bool can_cancel;
  bool cancelling;
};

// A card in the middle of the window (the second one below the first):
// spinner, label, progress, the newest output line and Cancel. True when
// Cancel was clicked.
bool busy_card(const Card& card, int place) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot of 0.5 puts the card's centre on this point. In a viewport 800 high starting at 0,
  // place 0 is centred at 400 and place 1 at 590.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f + 190.0f * place),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(240 + 40, 120 + 32), ImVec2(10000, 10000));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(24, 24, 24, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
  ImGui::Begin((std::string("##busy_") + card.id).c_str(), nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  const float width = 320.0f;
  const float x0 = ImGui::GetCursorPosX();
  // Offsets count from the left edge saved in x0: the spinner of 28 starts 146 in, and anything
  // wider than 320 starts at x0.
  auto centred = [&](float w) { ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - w) * 0.5f)); };
  centred(28);
  spinner(28);
  // Being as wide as the layout, this spacer keeps the self-sizing card from shrinking around a
  // short label.
  ImGui::Dummy(ImVec2(width, 8));
  centred(ImGui::CalcTextSize(card.label).x);
  text_plain(card.label);
  probe_item(std::string("busy:") + card.id);
  if (!card.progress.empty()) {
    centred(ImGui::CalcTextSize(card.progress.c_str()).x);
    strong_text(card.progress);
    probe_item(std::string("progress:") + card.id);
  }
  if (!card.last_line.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(current_visuals().noninteractive.fg));
    text_truncated(card.last_line, width);
    ImGui::PopStyleColor();
  }
  bool cancel = false;
  if (card.can_cancel) {
    ImGui::Dummy(ImVec2(0, 4));
    const char* label = card.cancelling ? "Cancelling\u2026" : "Cancel";
    centred(ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2);
    // The button stays visible while the job is being cancelled, but further clicks are dropped.
    cancel = ImGui::Button(label) && !card.cancelling;
    probe_item(std::string("cancel:") + card.id);
  }
  if (probe_enabled()) {
    ImVec2 a = ImGui::GetWindowPos();
    probe_note(std::string("card:") + card.id,
               ProbeRect{a.x, a.y, a.x + ImGui::GetWindowWidth(), a.y + ImGui::GetWindowHeight()});
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  return cancel;
}

}  // namespace

ConsoleJobsView::ConsoleJobsView()
    : ingest_("Ingest worker disconnected", ingest_feed_of_line),
      enrich_("Enrich worker disconnected", enrich_indicator_of_line) {
  // The start functions copy the runner into the job, so replacing one takes effect at the next
  // start and leaves a running job alone.
  runners.ingest = [](const std::filesystem::path& db, JobContext& job) { return run_ingest_yesterday(db, &job); };
  runners.enrich = [](const std::filesystem::path& db, JobContext& job) { return run_enrich_iocs(db, &job); };
}

void ConsoleJobsView::take_results(GuiApp& app) {
  take_ingest(app);
  take_enrich(app);
}

// enrich_busy is included because it stays true after the work has ended, until take_enrich()
// clears it and the card can go.
bool ConsoleJobsView::animating() const { return ingest_.running() || enrich_.running() || enrich_busy; }

void ConsoleJobsView::draw_header_buttons(GuiApp& app) {
  if (ImGui::Button("\u2193 Ingest (yesterday)")) {
    start_ingest(app);
    app.repaint_requested = true;
  }
  probe_item("btn:ingest");
  ImGui::SameLine();
  if (ImGui::Button("Enrich IOCs")) start_enrich(app);
  probe_item("btn:enrich");
  ImGui::SameLine();
}

void ConsoleJobsView::draw_windows(GuiApp&) {
  // Places are given out as cards are drawn: enrichment alone sits in the middle, and below the
  // ingest card when both are up.
  int place = 0;
  if (ingest_.running()) {
    JobProgress p = ingest_.progress();
    if (busy_card(
            {"ingest", "Ingesting\u2026", busy_progress(p, "feeds read"), p.last_line, true, ingest_.cancelling()},
            place++))
      cancel_ingest();
  }
  if (enrich_busy) {
    JobProgress p = enrich_.progress();
    // This card follows enrich_busy, not the job, so it can still be up once the work is over;
    // Cancel is then left out. The ingest card is drawn only during a run and can pass true.
    if (busy_card({"enrich", "Enriching\u2026", busy_progress(p, "indicators looked up"), p.last_line,
                   enrich_.running(), enrich_.cancelling()},
                  place++))
      cancel_enrich();
  }
}

}  // namespace velka::ui
