/*
 * Implements the shell's shared state: it owns the views, passes changes on to them, holds the
 * status and toast, and tells whether frames are needed without input. Texts are registered with
 * glyph_needs before they are stored.
 */
#include "velka-ti-ui/app/shell.h"

#include "velka-ti-ui/app/glyphs.h"

namespace velka::ui {

bool message_is_success(std::string_view message) { return message.rfind("\u2714", 0) == 0; }

std::optional<int> toast_alpha(double elapsed_seconds) {
  if (elapsed_seconds >= 3.0) return std::nullopt;
  float remaining = static_cast<float>(3.0 - elapsed_seconds);
  if (remaining >= 0.4f) return 220;
  float a = remaining / 0.4f * 220.0f;
  if (a < 0) a = 0;
  if (a > 255) a = 255;
  return static_cast<int>(a);
}

AboutInfo build_about_info() { return AboutInfo{std::string(kVersion)}; }

void GuiApp::add_view(std::unique_ptr<View> view) {
  // Actions and tab pointer are taken before the view is moved into views_. The raw pointer stays
  // valid because only the owning pointer moves, not the view.
  for (ArticleAction& action : view->article_actions()) article_actions_.push_back(std::move(action));
  if (view->tab()) tabs_.push_back(view.get());
  views_.push_back(std::move(view));
}

View* GuiApp::shown_tab() const {
  if (view_mode < 0 || static_cast<std::size_t>(view_mode) >= tabs_.size()) return nullptr;
  return tabs_[static_cast<std::size_t>(view_mode)];
}

void GuiApp::announce(unsigned changes, const std::optional<std::string>& status_after) {
  // A view must not call add_view from changed(), since a growing views_ would invalidate this
  // loop.
  for (const auto& v : views_) v->changed(*this, changes, status_after);
}

void GuiApp::set_status(std::string text) {
  glyph_needs().add(text);
  status_ = shown_text(std::move(text));
}

void GuiApp::show_toast(std::string text) {
  glyph_needs().add(text);
  toast = std::move(text);
  toast_started = std::chrono::steady_clock::now();
}

bool GuiApp::wants_frames() const {
  if (repaint_requested || toast) return true;
  for (const auto& v : views_)
    if (v->animating()) return true;
  return false;
}

}  // namespace velka::ui
