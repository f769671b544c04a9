// Stand-ins for the analysis views that are not in this build yet; each
// reports that plainly instead of pretending to work.
#include "velka-ti-ui/app/state.h"
#include "velka-ti-ui/views/analysis.h"
#include "velka-ti-ui/views/ref_intel.h"

namespace velka::ui {

namespace {
constexpr const char* kNotYet = "not available in this build yet";
}

std::variant<ActorDetail, ActorNotFound> load_actor_detail(db::Connection&, std::int64_t) {
  throw Error(kNotYet);
}

JobResult build_weekly_report(const std::filesystem::path&) { return JobResult::failure(kNotYet); }

TechniqueResult fetch_item_techniques(const std::filesystem::path&, std::int64_t) {
  return TechniqueResult{false, {}, kNotYet};
}

void run_yara_export(GuiApp& app) { app.status = std::string("YARA export: ") + kNotYet; }
void run_sigma_export(GuiApp& app) { app.status = std::string("SIGMA export: ") + kNotYet; }
void run_snort_export(GuiApp& app) { app.status = std::string("SNORT export: ") + kNotYet; }

}  // namespace velka::ui
