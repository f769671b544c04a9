#include "velka-ti/store/locations.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "platform/env.h"
#include "platform/os_text.h"
#include "platform/process.h"
#include "shared/core/error.h"
#include "shared/core/file.h"

namespace velka::store {
namespace {

namespace fs = std::filesystem;

// The executable's folder; nothing for a root or empty path, which have no
// parent (std::filesystem would call "/" its own parent).
std::optional<fs::path> exe_dir(const fs::path& exe) {
  if (!exe.has_relative_path()) return std::nullopt;
  return exe.parent_path();
}

bool something_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

fs::path canonical_or_fail(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::canonical(p, ec);
  if (ec) throw Error("canonicalize(" + platform::display_path(p) + "): " + ec.message());
  return out;
}

fs::path find_reference_dir_with(const std::function<fs::path()>& current_exe) {
  if (std::optional<std::string> env = platform::get_env("VELKA_TI_REFERENCE_DIR")) {
    const fs::path dir(*env);
    if (!something_exists(dir)) throw Error("VELKA_TI_REFERENCE_DIR not found: " + platform::display_path(dir));
    return canonical_or_fail(dir);
  }
  fs::path exe;
  try {
    exe = current_exe();
  } catch (const Error& e) {
    throw Error("current_exe failed: " + e.message());
  }
  const std::optional<fs::path> base = exe_dir(exe);
  if (!base) throw Error("Could not find CLI executable directory");
  const fs::path dir = *base / "assets" / "reference";
  if (!something_exists(dir)) throw Error("Reference directory not found: " + platform::display_path(dir));
  return canonical_or_fail(dir);
}

// <folder>/config/<name> when something is there.
std::optional<fs::path> config_file_in(const fs::path& folder, std::string_view name) {
  fs::path candidate = folder / "config" / fs::path(name);
  // Only a file that is not there is "not found": a config folder we may
  // not search, or a file in its place, must not make the caller fall back
  // to another file and report that one missing.
  struct stat st {};
  if (::stat(candidate.c_str(), &st) == 0) return candidate;
  if (errno == ENOENT) return std::nullopt;
  throw Error(platform::display_path(candidate) + ": " + os_error_text(errno));
}

}  // namespace

fs::path resolve_exe_relative_path(const fs::path& path, const fs::path& exe) {
  if (path.is_absolute()) return path;
  const std::optional<fs::path> base = exe_dir(exe);
  if (!base) throw Error("Could not resolve executable directory");
  return *base / path;
}

fs::path resolve_exe_relative_path(const fs::path& path) {
  if (path.is_absolute()) return path;
  return resolve_exe_relative_path(path, platform::current_exe());
}

std::optional<fs::path> find_config_file(std::string_view name, const fs::path& exe) {
  const std::optional<fs::path> base = exe_dir(exe);
  if (!base) return std::nullopt;
  return config_file_in(*base, name);
}

std::optional<fs::path> find_config_file(std::string_view name) {
  const std::optional<fs::path> base = platform::program_dir();
  if (!base) return std::nullopt;
  return config_file_in(*base, name);
}

fs::path find_reference_dir() { return find_reference_dir_with(platform::current_exe); }

fs::path find_reference_dir(const fs::path& exe) {
  return find_reference_dir_with([&exe] { return exe; });
}

}  // namespace velka::store
