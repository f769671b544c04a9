#include "velka-ti-ui/views/desktop.h"

#include "velka-ti-ui/app/startup.h"
#include "velka-ti-ui/views/actors_view.h"
#include "velka-ti-ui/views/console_jobs_view.h"
#include "velka-ti-ui/views/exports.h"
#include "velka-ti-ui/views/iocs_view.h"
#include "velka-ti-ui/views/items_view.h"
#include "velka-ti-ui/views/stats_view.h"
#include "velka-ti-ui/views/summary_view.h"
#include "velka-ti-ui/views/techniques_view.h"
#include "velka-ti-ui/views/update_view.h"
#include "velka-ti-ui/views/weekly_view.h"

namespace velka::ui {

void add_desktop_views(GuiApp& app) {
  // One row per view; the order is that of the tabs, the header buttons,
  // the article table's row buttons and the windows.
  app.add_view(std::make_unique<ItemsView>(app));
  app.add_view(std::make_unique<IocsView>(app));
  app.add_view(std::make_unique<ActorsView>(app));
  app.add_view(std::make_unique<ConsoleJobsView>());
  app.add_view(std::make_unique<ExportsView>());
  app.add_view(std::make_unique<StatsView>());
  app.add_view(std::make_unique<WeeklyView>());
  app.add_view(std::make_unique<SummaryView>());
  app.add_view(std::make_unique<TechniquesView>());
  app.add_view(std::make_unique<UpdateView>());
}

std::unique_ptr<GuiApp> open_desktop() {
  auto app = prepare_shell();
  add_desktop_views(*app);
  return app;
}

}  // namespace velka::ui
