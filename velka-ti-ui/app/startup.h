#pragma once
// Everything the window needs before it exists: stored keys, the database,
// the first lists and the stored theme.
#include <filesystem>
#include <memory>

#include "velka-ti-ui/app/state.h"

namespace velka::ui {

// VELKA_TI_DB unchanged when set, else "ti.db" in the current folder.
std::filesystem::path window_database_path();

// Stores keys found in the environment, opens the database and applies the
// schema, loads the first lists and the theme. Throws velka::Error ("open
// <path>" with the database's error as cause, the schema error, or a list's
// error); the program then ends before any window exists.
std::unique_ptr<GuiApp> prepare_app();

}  // namespace velka::ui
