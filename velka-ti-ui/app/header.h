#pragma once
// The work behind the header's Refresh and STIX export buttons.
#include "velka-ti-ui/app/state.h"

namespace velka::ui {

// Clears the search, then reloads what the current view shows.
void refresh_current_view(GuiApp& app);

// Runs "export-stix" on the window thread and reports in the status message.
void run_stix_export(GuiApp& app);

}  // namespace velka::ui
