#pragma once
// The desktop program's list of views, and the start-up that builds the
// window's state with them.
#include <memory>

#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

// The tabs by their place in the view selector.
enum ViewMode : int { kItemsView = 0, kIocsView = 1, kActorsView = 2 };

// Adds every view of the desktop program, in order. The views load their
// first lists on the window's connection; throws velka::Error when the
// article or indicator list cannot be read.
void add_desktop_views(GuiApp& app);

// prepare_shell() with the views added: everything the window needs before
// it exists. Throws velka::Error; the program then ends before any window.
std::unique_ptr<GuiApp> open_desktop();

}  // namespace velka::ui
