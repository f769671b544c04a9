#pragma once
// Shared helpers of the test programs: temporary folders, a local HTTP
// server, and running the built velka-ti program from a private copy.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shared/core/error.h"

namespace velka::test {

// A fresh, uniquely named folder under /tmp, removed with everything in it
// when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / relative.
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path` (creating missing parent folders), replacing
// any file there.
void write_file(const std::filesystem::path& path, std::string_view content);
// The whole content of a file; throws std::runtime_error when unreadable.
std::string read_file(const std::filesystem::path& path);
// The names of the entries of a folder, hidden ones included.
std::set<std::string> names_in(const std::filesystem::path& dir);

// The message of the velka::Error that `fn` throws; a test failure (and
// the empty text) when it throws none.
template <class Fn>
std::string error_of(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.message();
  }
  ADD_FAILURE() << "no velka::Error thrown";
  return "";
}

// A real cpp-httplib server on 127.0.0.1 and a free port. Register routes
// on server() (regex patterns; captures in req.matches), then start().
// The destructor stops the server and joins its thread.
class LocalServer {
 public:
  LocalServer() = default;
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return server_; }
  // Binds, starts listening on a thread and waits until requests are
  // served. Throws std::runtime_error when that fails.
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path` (which should start with "/").
  std::string url(const std::string& path = "/") const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};

// The outcome of one program run.
struct ProgramRun {
  int exit_status = -1;  // the exit code, or 128 + signal number
  std::string out;       // standard output
  std::string err;       // standard error
  long peak_rss_kib = 0; // the child's peak resident memory
  double cpu_seconds = 0; // the child's user and system CPU time
};

// How a private copy of the program is laid out. By default the built
// program's config and assets folders are copied beside it.
struct InstallOptions {
  // When set, copied as bin/velka-ti instead of the built program (a build
  // of it for tests); config and assets still come from beside the built one.
  std::optional<std::filesystem::path> program;
  bool copy_config = true;
  bool copy_assets = true;
  // The readers module (PDF text, malformed XML), which the program loads
  // from its own folder.
  bool copy_readers = true;
  // When set, copied as the config (or assets) folder instead of the built
  // one (only when the matching copy_* is true).
  std::optional<std::filesystem::path> config_source;
  std::optional<std::filesystem::path> assets_source;
};

// One run of an installed program.
struct RunOptions {
  // Empty: the installation's "work" folder (created empty).
  std::filesystem::path working_dir;
  // Variables added to (or replacing ones in) the environment.
  std::map<std::string, std::string> set_env;
  // Variables removed from the environment.
  std::vector<std::string> unset_env;
  // Sent to standard input, which is then closed.
  std::string stdin_text;
};

// A private copy of velka-ti in its own temporary folder:
//   <root>/bin/velka-ti, its readers module, <root>/bin/config/, <root>/bin/assets/,
//   <root>/home/ (HOME and XDG_CONFIG_HOME=<root>/home/.config),
//   <root>/work/ (default working directory).
// Every run starts from the test's environment minus VELKA_*, VT_API_KEY
// and URLHAUS_* variables, so the real user's settings never leak in and
// the real user's config is never touched.
class Installation {
 public:
  explicit Installation(const InstallOptions& options = {});

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path bin_dir() const { return root() / "bin"; }
  std::filesystem::path exe() const { return bin_dir() / "velka-ti"; }
  std::filesystem::path config_dir() const { return bin_dir() / "config"; }
  std::filesystem::path home_dir() const { return root() / "home"; }
  std::filesystem::path work_dir() const { return root() / "work"; }

  // The complete environment of a run with `options` ("NAME=value").
  std::vector<std::string> environment(const RunOptions& options = {}) const;
  // Runs the program with `args` (without the program name) and waits for it.
  ProgramRun run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

 private:
  TempDir dir_;
};

// One run from a fresh Installation (with default layout from `install`).
ProgramRun run_program(const std::vector<std::string>& args, const RunOptions& options = {},
                       const InstallOptions& install = {});

// Runs any program (found by path, not PATH) with `args` and the complete
// environment `env` ("NAME=value" lines) in `working_dir`. Both output
// streams are read while the program runs, so large outputs cannot block.
ProgramRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env,
                       const std::filesystem::path& working_dir, const std::string& stdin_text);

}  // namespace velka::test
