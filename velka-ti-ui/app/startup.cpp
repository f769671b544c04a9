/*
 * Builds the window's state before anything is drawn. prepare_shell first stores API keys found in
 * the environment, then opens the database, applies the schema, loads the theme and hands the
 * connection to the new GuiApp.
 */
#include "velka-ti-ui/app/startup.h"

#include <system_error>

#include "platform/env.h"
#include "shared/core/text.h"
#include "shared/secrets/secrets.h"
#include "velka-ti/store/schema.h"

namespace velka::ui {

namespace fs = std::filesystem;

namespace {

// An unset or blank variable leaves the stored key as it is.
template <class Store>
void store_key_from_env(const char* name, Store store) {
  auto value = platform::get_env(name);
  if (!value) return;
  std::string_view key = text::trim(*value);
  if (key.empty()) return;
  try {
    store(key);
  } catch (const Error&) {
    // A key that cannot be stored is simply not stored; the window goes on.
  }
}

}  // namespace

fs::path window_database_path() {
  if (auto env = platform::get_env("VELKA_TI_DB")) return fs::path(*env);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // If the working directory cannot be read, the relative path "./ti.db" is used.
  return (ec ? fs::path(".") : cwd) / "ti.db";
}

std::unique_ptr<GuiApp> prepare_shell() {
  store_key_from_env("VT_API_KEY", [](std::string_view k) { secrets::store_vt_api_key(k); });
  store_key_from_env("URLHAUS_AUTH_KEY", [](std::string_view k) { secrets::store_urlhaus_api_key(k); });

  fs::path path = window_database_path();
  std::optional<db::Connection> conn;
  try {
    conn.emplace(db::Connection::open(path.native()));
  } catch (const Error& e) {
    throw Error::wrap("open " + text::to_valid_utf8(path.native()), e);
  }
  store::apply_schema(*conn);
  // The theme has to be read before the connection is moved into the app.
  ThemeSpec theme = theme_by_name(load_theme_setting(*conn));
  auto app = std::make_unique<GuiApp>(std::move(*conn), path);
  app->theme = std::move(theme);
  return app;
}

}  // namespace velka::ui
