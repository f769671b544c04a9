#pragma once
// Where the console program finds its files: relative to the folder of the
// running executable, whatever the current directory is. The folder is the
// parent of the executable's path as the platform reports it; paths are
// joined with std::filesystem's join, so joining an absolute path replaces
// the base. Each operation has an overload taking the executable's path,
// which start-up does not need but tests do.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velka::store {

// `path` unchanged when absolute; otherwise the executable's folder joined
// with it, nothing normalised (a ".." stays). Throws velka::Error: the
// platform's error from finding the executable unchanged, or "Could not
// resolve executable directory".
std::filesystem::path resolve_exe_relative_path(const std::filesystem::path& path);
std::filesystem::path resolve_exe_relative_path(const std::filesystem::path& path,
                                                const std::filesystem::path& exe);

// <executable's folder>/config/<name> when something (a file, a folder, ...)
// exists there; nothing when it does not or the executable's path is
// unknown. Any other failure to look (a config folder without search
// permission, a file named "config") throws velka::Error
// "<path>: <system error>".
std::optional<std::filesystem::path> find_config_file(std::string_view name);
std::optional<std::filesystem::path> find_config_file(std::string_view name, const std::filesystem::path& exe);

// The canonical folder of the reference packs: VELKA_TI_REFERENCE_DIR when
// it is set and valid UTF-8 (relative to the current directory; no
// fallback), else <executable's folder>/assets/reference. Throws velka::Error
// (a plain message, no causes) with one of:
//   "VELKA_TI_REFERENCE_DIR not found: <path>"
//   "current_exe failed: <system error>"
//   "Could not find CLI executable directory"
//   "Reference directory not found: <path>"
//   "canonicalize(<path>): <system error>"
std::filesystem::path find_reference_dir();
std::filesystem::path find_reference_dir(const std::filesystem::path& exe);

}  // namespace velka::store
