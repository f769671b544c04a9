// A private copy of the built program, so tests never share its config
// folder (the program writes its key file there) or the user's home.
#include <unistd.h>

#include <stdexcept>

#include "tests/support/support.h"

extern char** environ;

namespace velka::test {

namespace fs = std::filesystem;

namespace {

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Settings of the program and of the real user that must not reach a test
// run: the program's own variables and the reputation-service keys.
bool is_filtered(const std::string& name) {
  return starts_with(name, "VELKA_") || starts_with(name, "URLHAUS_") || name == "VT_API_KEY" ||
         name == "HOME" || name == "XDG_CONFIG_HOME";
}

void copy_folder(const fs::path& from, const fs::path& to) {
  if (!fs::is_directory(from)) return;  // the build may not have produced it
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace

Installation::Installation(const InstallOptions& options) {
  const fs::path built = VELKA_TI_EXE;
  if (!fs::exists(built)) {
    throw std::runtime_error("the program is not built: " + built.string());
  }
  fs::create_directories(bin_dir());
  fs::copy_file(options.program.value_or(built), exe());
  const fs::path readers = VELKA_READERS_MODULE;
  if (options.copy_readers && fs::exists(readers)) fs::copy_file(readers, bin_dir() / readers.filename());
  if (options.copy_config) {
    copy_folder(options.config_source.value_or(built.parent_path() / "config"), config_dir());
  }
  if (options.copy_assets) {
    copy_folder(options.assets_source.value_or(built.parent_path() / "assets"),
                bin_dir() / "assets");
  }
  fs::create_directories(home_dir() / ".config");
  fs::create_directories(work_dir());
}

std::vector<std::string> Installation::environment(const RunOptions& options) const {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string line = *e;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    if (!is_filtered(name)) vars[name] = line.substr(eq + 1);
  }
  vars["HOME"] = home_dir().string();
  vars["XDG_CONFIG_HOME"] = (home_dir() / ".config").string();
  for (const auto& [name, value] : options.set_env) vars[name] = value;
  for (const auto& name : options.unset_env) vars.erase(name);

  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

ProgramRun Installation::run(const std::vector<std::string>& args,
                             const RunOptions& options) const {
  fs::path cwd = options.working_dir.empty() ? work_dir() : options.working_dir;
  return run_process(exe(), args, environment(options), cwd, options.stdin_text);
}

ProgramRun run_program(const std::vector<std::string>& args, const RunOptions& options,
                       const InstallOptions& install) {
  Installation installation(install);
  return installation.run(args, options);
}

}  // namespace velka::test
