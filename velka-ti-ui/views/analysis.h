#pragma once
// The analysis jobs and exports the shell calls: the weekly report, an
// article's ATT&CK techniques and the rule exports.
#include <cstdint>
#include <filesystem>

#include "velka-ti-ui/app/messages.h"

namespace velka::ui {

struct GuiApp;

// The weekly Markdown report of the database at `db_path` (worker thread).
JobResult build_weekly_report(const std::filesystem::path& db_path);

// The ATT&CK techniques of one article (worker thread): runs the console
// program's update-techniques against the database at `db_path`, then reads
// the article's techniques back, else picks them out of its output.
TechniqueResult fetch_item_techniques(const std::filesystem::path& db_path, std::int64_t item_id);

// Rule exports on the window thread, into a new folder under "exports" in
// the current directory; they report through the status message.
void run_yara_export(GuiApp& app);
void run_sigma_export(GuiApp& app);
void run_snort_export(GuiApp& app);

}  // namespace velka::ui
