// The job windows, the About window and the update dialogs.
#include <algorithm>

#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/frame_draw.h"
#include "velka-ti-ui/app/jobs.h"
#include "velka-ti-ui/app/main_view.h"

namespace velka::ui {

namespace {

// A framed, read-only box of `rows` lines whose text wraps at its width.
void read_only_text_box(const char* id, const std::string& text, float rows) {
  // Themes leave the child background transparent, so the frame colour is borrowed to make the box
  // look like a text field.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
  // The height counts line spacing: with a 16 pixel font and a spacing of 8, 18 rows make 432
  // pixels. EndChild must be called whatever BeginChild returns.
  ImGui::BeginChild(id, ImVec2(-1, ImGui::GetTextLineHeightWithSpacing() * rows), true);
  ImGui::PushTextWrapPos(0.0f);
  // Passed as a plain range, so a percent sign in the text is not read as a format.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// Without a colour the label takes the text colour of the style. The spinner is sized to one line
// of text so that the row does not grow.
void busy_line(const char* label, std::optional<Rgba> color) {
  if (color) text_colored(*color, label);
  else text_plain(label);
  ImGui::SameLine();
  spinner(ImGui::GetTextLineHeight());
}

ImVec2 screen_centre() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f);
}

// Dialogs fit their size to their content, and the user can neither move nor resize them.
constexpr ImGuiWindowFlags kDialogFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                          ImGuiWindowFlags_NoSavedSettings;

// The pivot of one half puts the middle of the dialog, not its corner, on the centre; set every
// frame, it holds when the main window is resized. The caller must call ImGui::End.
void begin_dialog(const char* title) {
  ImGui::SetNextWindowPos(screen_centre(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::Begin(title, nullptr, kDialogFlags);
}

}  // namespace

// Draws only the content, so the caller must have begun the window. `close_requested` is set to
// true on a click and otherwise left alone, so the caller must start it at false. The statistics
// and technique windows work the same way.
void draw_item_summary_window(GuiApp& app, Rgba text_color, Rgba error_color, bool& close_requested) {
  if (app.summary_item_id) {
    ImGui::AlignTextToFramePadding();
    text_plain("Item ID: " + std::to_string(*app.summary_item_id));
    ImGui::SameLine();
  }
  if (ImGui::Button("Regenerate")) {
    // The old result goes first, so that it is not shown as the new one while the worker runs.
    app.summary_text.clear();
    app.summary_error.reset();
    spawn_summary_worker(app);
  }
  probe_item("summary:regenerate");
  ImGui::SameLine();
  if (ImGui::Button("Copy")) ImGui::SetClipboardText(app.summary_text.c_str());
  ImGui::Separator();
  if (app.summary_running) busy_line("Generating summary\u2026", text_color);
  if (app.summary_error) text_colored(error_color, *app.summary_error);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 8));
  read_only_text_box("##summary_text", app.summary_text, 18);
  // A probe refers to the item drawn last, here the text box, so it must directly follow it.
  probe_item("summary:text");
  ImGui::PopStyleVar();
  ImGui::Separator();
  if (ImGui::Button("Close")) close_requested = true;
  probe_item("summary:close");
}

void draw_stats_window(GuiApp& app, bool& close_requested) {
  ImGui::AlignTextToFramePadding();
  text_plain("Days:");
  ImGui::SameLine();
  int days = static_cast<int>(app.stats_days);
  ImGui::SetNextItemWidth(80);
  ImGui::DragInt("##days", &days, 0.25f, 1, 90, "%d", ImGuiSliderFlags_AlwaysClamp);
  // Keeps the value in range before it becomes unsigned, even if the field held something else: 0
  // becomes 1 and 120 becomes 90.
  app.stats_days = static_cast<std::uint32_t>(std::clamp(days, 1, 90));
  // Asks about the item drawn last, so it must stay ahead of the check box. It is true once, when
  // the edit ends, so dragging from 14 to 30 starts one run and not one for each step.
  bool refresh = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SameLine();
  // Ticking the box starts no run by itself; the Refresh button or a change of days does.
  ImGui::Checkbox("Include junk", &app.include_junk);
  ImGui::SameLine();
  if (ImGui::Button("Refresh")) refresh = true;
  probe_item("stats:refresh");
  ImGui::SameLine();
  if (ImGui::Button("Copy")) ImGui::SetClipboardText(app.stats_text.c_str());
  if (refresh) {
    app.stats_text.clear();
    app.stats_error.reset();
    spawn_stats_worker(app);
  }
  ImGui::Separator();
  if (app.stats_running) busy_line("Running stats\u2026", std::nullopt);
  if (app.stats_error) text_colored(Rgba{255, 0, 0, 255}, *app.stats_error);
  // The face is null when its file is missing, and the text then uses the current font. The pop
  // below must test the same condition to keep the font stack balanced.
  if (fonts().mono) ImGui::PushFont(fonts().mono);
  read_only_text_box("##stats_text", app.stats_text, 16);
  if (fonts().mono) ImGui::PopFont();
  ImGui::Separator();
  if (ImGui::Button("Close")) close_requested = true;
  probe_item("stats:close");
}

void draw_mitre_window(GuiApp& app, bool& close_requested) {
  std::size_t count = app.technique_list.size();
  // A single line with this text stands for an empty result, so the count shows 0 while the line
  // itself is still listed below.
  if (count == 1 && app.technique_list[0] == "No techniques found") count = 0;
  text_plain("Techniques: " + std::to_string(count));
  ImGui::Separator();
  // A running job hides an older error or list, and an error hides the list.
  if (app.techniques_running) {
    busy_line("Fetching techniques\u2026", std::nullopt);
  } else if (app.technique_error) {
    text_colored(Rgba{220, 80, 80, 255}, *app.technique_error);
  } else if (!app.technique_list.empty()) {
    // A negative height means all the space left except this much, which is kept for the separator
    // and the Close button.
    ImGui::BeginChild("##techniques", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() - 8));
    for (const auto& line : app.technique_list) mono_text(line);
    ImGui::EndChild();
  } else {
    text_plain("No techniques found.");
  }
  ImGui::Separator();
  if (ImGui::Button("Close")) close_requested = true;
}

void draw_about_window(GuiApp& app) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot (1, 0) anchors the top right corner: in a viewport 1280 wide, the right edge lies at
  // 1268, 44 pixels below the top.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - 12, vp->Pos.y + 44), ImGuiCond_Always, ImVec2(1, 0));
  // This background is the same for every theme. It must be pushed before Begin, which paints the
  // window.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(22, 22, 26, 255));
  ImGui::Begin("About", nullptr, kDialogFlags);
  text_plain("Version: " + app.about.version);
  ImGui::Dummy(ImVec2(0, 18));
  if (ImGui::Button("Close")) app.about_open = false;
  probe_item("about:close");
  ImGui::End();
  ImGui::PopStyleColor();
}

// Each dialog has its own flag and is drawn every frame until one of its buttons clears it. There
// is no close box, since begin_dialog passes no open flag.
void draw_update_dialogs(GuiApp& app) {
  if (app.show_update_available) {
    begin_dialog("Update Available");
    text_plain("Update available: " + std::string(kVersion) + " \u2192 " +
               (app.latest_version && !app.latest_version->empty() ? *app.latest_version : std::string("?")));
    ImGui::Dummy(ImVec2(0, 6));
    text_plain("The update package will open in your browser.");
    text_plain("Please download it and run the installer manually.");
    ImGui::Dummy(ImVec2(0, 6));
    text_plain("Would you like to download it now?");
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("Yes")) {
      // Only a secure address is handed to the browser.
      if (app.download_url && app.download_url->rfind("https://", 0) == 0) {
        try {
          // A failure to open the browser is dropped here, and the dialog closes as it does after
          // "No".
          open_url(*app.download_url);
        } catch (const Error&) {
        }
      }
      app.show_update_available = false;
    }
    probe_item("update:yes");
    ImGui::SameLine();
    if (ImGui::Button("No")) app.show_update_available = false;
    ImGui::End();
  }
  if (app.show_no_updates) {
    begin_dialog("No Updates");
    text_plain("You are up to date (" + std::string(kVersion) + ")");
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("OK")) app.show_no_updates = false;
    ImGui::End();
  }
  if (app.show_update_failed) {
    begin_dialog("Update Check Failed");
    // An empty message counts as none, so the dialog always has some text.
    text_plain(app.update_message && !app.update_message->empty() ? *app.update_message
                                                                   : std::string("Unable to check for updates right now."));
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("OK")) app.show_update_failed = false;
    ImGui::End();
  }
}

}  // namespace velka::ui
