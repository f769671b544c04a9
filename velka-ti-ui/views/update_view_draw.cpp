// "Check for updates" and the dialogs "Update Available", "No Updates" and
// "Update Check Failed".
#include "velka-ti-ui/app/draw_util.h"
#include "velka-ti-ui/app/opener.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/update_view.h"

namespace velka::ui {

namespace {

// Moving, resizing and collapsing are off, the size follows the content, and NoSavedSettings keeps
// the dialogs out of ImGui's settings file.
constexpr ImGuiWindowFlags kDialogFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                          ImGuiWindowFlags_NoSavedSettings;

// Opens a centred dialog that the caller must finish with ImGui::End(). The null second argument
// means no close button in the title bar, so the dialog's own buttons are the way to dismiss it.
void begin_dialog(const char* title) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot of 0.5, 0.5 places the window's centre, not its corner, on the given point: a
  // viewport at x 100 and 800 wide puts it at 500. ImGuiCond_Always repeats this in each frame, so
  // the dialog stays centred when the viewport moves or its own size changes.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::Begin(title, nullptr, kDialogFlags);
}

}  // namespace

UpdateView::UpdateView() {
  // The lambda captures nothing, so the job can run it without reading the view's fields.
  runners.update_check = [] { return check_for_update(update_manifest_url()); };
}

void UpdateView::take_results(GuiApp& app) { take(app); }

void UpdateView::draw_app_menu(GuiApp&) {
  if (ImGui::Selectable("Check for updates")) spawn();
  probe_item("menu:updates");
}

void UpdateView::draw_windows(GuiApp&) {
  if (show_update_available) {
    begin_dialog("Update Available");
    // A missing or empty version is shown as "?".
    text_plain("Update available: " + std::string(kVersion) + " \u2192 " +
               (latest_version && !latest_version->empty() ? *latest_version : std::string("?")));
    ImGui::Dummy(ImVec2(0, 6));
    text_plain("The update package will open in your browser.");
    text_plain("Please download it and run the installer manually.");
    ImGui::Dummy(ImVec2(0, 6));
    text_plain("Would you like to download it now?");
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("Yes")) {
      // Only a secure address is handed to the browser.
      if (download_url && download_url->rfind("https://", 0) == 0) {
        try {
          open_url(*download_url);
        } catch (const Error&) {
        }
      }
      show_update_available = false;
    }
    probe_item("update:yes");
    ImGui::SameLine();
    // Clearing the flag hides the dialog from the next frame on; this frame still has to reach
    // End() to match its Begin.
    if (ImGui::Button("No")) show_update_available = false;
    ImGui::End();
  }
  if (show_no_updates) {
    begin_dialog("No Updates");
    text_plain("You are up to date (" + std::string(kVersion) + ")");
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("OK")) show_no_updates = false;
    ImGui::End();
  }
  if (show_update_failed) {
    begin_dialog("Update Check Failed");
    // A missing or empty message falls back to a general sentence, so the dialog is not left
    // blank.
    text_plain(update_message && !update_message->empty() ? *update_message
                                                          : std::string("Unable to check for updates right now."));
    ImGui::Dummy(ImVec2(0, 10));
    if (ImGui::Button("OK")) show_update_failed = false;
    ImGui::End();
  }
}

}  // namespace velka::ui
