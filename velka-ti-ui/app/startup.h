#pragma once
// What the shell needs before the window exists: stored keys, the database
// and the stored theme. The views load their first lists when they are
// added (views/desktop.h).
#include <filesystem>
#include <memory>

#include "velka-ti-ui/app/shell.h"

namespace velka::ui {

// VELKA_TI_DB unchanged when set, else "ti.db" in the current folder.
std::filesystem::path window_database_path();

// Stores keys found in the environment, opens the database and applies the
// schema, reads the theme. Throws velka::Error ("open <path>" with the
// database's error as cause, or the schema error); the program then ends
// before any window exists.
std::unique_ptr<GuiApp> prepare_shell();

}  // namespace velka::ui
