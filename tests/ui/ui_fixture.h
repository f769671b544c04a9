#pragma once
// Helpers of the desktop program's tests: a window state over a fresh
// database, and a stand-in console program.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/platform/temp_home.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"
#include "velka-ti-ui/app/shell.h"
#include "velka-ti-ui/views/desktop.h"
#include "velka-ti/store/schema.h"

namespace velka::test {

// A GuiApp over `path` (created with the schema) with every view, as
// start-up leaves it.
inline std::unique_ptr<ui::GuiApp> make_app(const std::filesystem::path& path) {
  auto conn = db::Connection::open(path.string());
  store::apply_schema(conn);
  auto app = std::make_unique<ui::GuiApp>(std::move(conn), path);
  ui::add_desktop_views(*app);
  return app;
}

// Hands finished results to the views until no job runs any more (jobs are
// real threads; this waits for them, never for a time).
inline void settle(ui::GuiApp& app) {
  auto busy = [&] {
    for (const auto& v : app.views())
      if (v->animating()) return true;
    return false;
  };
  for (int i = 0; i < 20000 && busy(); ++i) {
    for (const auto& v : app.views()) v->take_results(app);
    if (busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(busy()) << "a job did not finish";
}

inline db::Connection open_with_schema(const std::filesystem::path& path) {
  auto conn = db::Connection::open(path.string());
  store::apply_schema(conn);
  return conn;
}

// A console program that reports what it was given (one argument per
// line, its folder and VELKA_TI_DB) and behaves as FAKE_MODE says.
inline std::filesystem::path write_fake_cli(const std::filesystem::path& dir) {
  auto path = dir / "velka-ti";
  write_file(path,
             "#!/bin/sh\n"
             "for a in \"$@\"; do echo \"arg:$a\"; done\n"
             "echo \"cwd:$(pwd)\"\n"
             "echo \"db:$VELKA_TI_DB\"\n"
             "echo \"to-stderr\" >&2\n"
             "case \"$FAKE_MODE\" in\n"
             "  fail) exit 1 ;;\n"
             "  usage) exit 2 ;;\n"
             "  signal) kill -TERM $$ ;;\n"
             "  nokeys) echo 'No VT or URLHaus API keys configured; skipping IOC enrichment.' ;;\n"
             "  big) head -c 1048576 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero | tr '\\0' b >&2 ;;\n"
             "esac\n"
             "exit 0\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

}  // namespace velka::test
