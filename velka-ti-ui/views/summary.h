#pragma once
// The summary job: the console program summarises one article of the
// window's database, then the stored summary is read back.
#include <cstdint>
#include <filesystem>

#include "velka-ti-ui/app/messages.h"

namespace velka::ui {

JobResult summarize_item(const std::filesystem::path& window_db, std::int64_t item_id);

}  // namespace velka::ui
