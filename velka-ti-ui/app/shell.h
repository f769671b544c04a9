#pragma once
// GuiApp: the window's shell. It holds the database connection of the
// window, the list of views, what the views share (the status message, the
// toast, the theme, the chosen tab) and the frame routine. Only the window
// thread touches it; jobs get copies of their inputs.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "shared/core/db.h"
#include "velka-ti-ui/app/shown_text.h"
#include "velka-ti-ui/app/themes.h"
#include "velka-ti-ui/app/version.h"
#include "velka-ti-ui/app/view.h"

namespace velka::ui {

// True for a message drawn in the success colour: it begins with U+2714.
bool message_is_success(std::string_view message);

// The fill alpha of the toast `elapsed_seconds` after it was set; nothing
// once it is gone (3 s).
std::optional<int> toast_alpha(double elapsed_seconds);

struct AboutInfo {
  std::string version;
};
AboutInfo build_about_info();

class GuiApp {
 public:
  GuiApp(db::Connection connection, std::filesystem::path path)
      : db_path(std::move(path)), conn(std::move(connection)) {}
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;

  // Draws one frame (the toolkit's frame must be begun): hands finished
  // results to their views, then draws the header, the central area, the
  // windows and the notices. Defined with the drawing code.
  void update();

  // Appends a view; the list's order is the order of the tabs, the header
  // buttons, the table's row buttons and the windows.
  void add_view(std::unique_ptr<View> view);
  const std::vector<std::unique_ptr<View>>& views() const { return views_; }
  // The views with a tab, in order; `view_mode` indexes them.
  const std::vector<View*>& tabs() const { return tabs_; }
  // The view whose tab is chosen (none without tabs).
  View* shown_tab() const;
  // The first view of type V.
  template <class V>
  V& view() const {
    for (const auto& v : views_)
      if (auto* found = dynamic_cast<V*>(v.get())) return *found;
    throw std::bad_cast();
  }
  // The row buttons of the article table, from every view.
  const std::vector<ArticleAction>& article_actions() const { return article_actions_; }

  // Tells every view what changed (see View::changed).
  void announce(unsigned changes, const std::optional<std::string>& status_after = std::nullopt);

  // The status message above the article table.
  void set_status(std::string text);
  void clear_status() { status_.reset(); }
  const std::optional<ShownText>& status() const { return status_; }
  std::optional<std::string> status_message() const {
    return status_ ? std::optional<std::string>(status_->full) : std::nullopt;
  }

  // The short-lived notice in the middle of the window.
  void show_toast(std::string text);

  // True while frames should come without input: a job runs, a spinner
  // turns, the toast fades or a repaint was asked for.
  bool wants_frames() const;

  std::filesystem::path db_path;
  db::Connection conn;  // the window's own; jobs open theirs

  int view_mode = 0;  // the chosen tab
  ThemeSpec theme = theme_legacy_dark();
  AboutInfo about = build_about_info();
  bool about_open = false;
  bool initialized = false;

  std::optional<std::string> toast;
  std::chrono::steady_clock::time_point toast_started{};

  // Set during a frame when another frame should follow soon.
  bool repaint_requested = false;

 private:
  std::vector<std::unique_ptr<View>> views_;
  std::vector<View*> tabs_;
  std::vector<ArticleAction> article_actions_;
  std::optional<ShownText> status_;
};

}  // namespace velka::ui
