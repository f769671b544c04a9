/*
 * Checks how places are worked out from the path of the executable: a relative path joined to its
 * folder, an optional config file, and the reference folder. Most lookups get that path as an
 * argument, so the fixture can lay out files in a temporary folder around a program that is not
 * there. The lookups differ when the path has no usable folder: find_config_file answers nullopt,
 * the other two throw. error_of turns a throw into a value, so that whole messages can be
 * compared.
 */
#include "velka-ti/store/locations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "shared/core/error.h"
#include "tests/platform/temp_home.h"
#include "tests/support/support.h"

namespace velka::store {
namespace {

namespace fs = std::filesystem;
using velka::testing::ScopedEnv;
using velka::testing::TempDir;

// An exception of another type is not caught here and fails the calling test.
Error error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  // Reached when f returns normally: no test wants this text, so a missing throw shows as a failed
  // comparison.
  return Error("<no error>");
}

// A fake installation: an executable path (the file need not exist) in a
// folder of its own.
class Locations : public ::testing::Test {
 protected:
  fs::path dir() const { return root_.path(); }
  fs::path exe() const { return root_.path() / "velka-ti"; }

  TempDir root_;
  // Starts without a value, so that a setting in the tester's shell cannot decide the lookup
  // beside the executable.
  ScopedEnv ref_{"VELKA_TI_REFERENCE_DIR", std::nullopt};
};

TEST(ResolveExeRelativePath, JoinsRelativePathsWithTheExecutablesFolder) {
  static const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/data/ti.db", "/data/ti.db"},
      {"ti.db", "/opt/velka/ti.db"},
      {"../shared/ti.db", "/opt/velka/../shared/ti.db"},
      {"db/./ti.db", "/opt/velka/db/./ti.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_exe_relative_path(c.path, "/opt/velka/velka-ti"), fs::path(c.want));

  EXPECT_EQ(error_of([] { resolve_exe_relative_path("ti.db", "/"); }).message(),
            "Could not resolve executable directory");
  // An absolute path does not need the executable's folder, so "/" is no error here.
  EXPECT_EQ(resolve_exe_relative_path("/abs/ti.db", "/"), fs::path("/abs/ti.db"));
  // Without a given executable: the running one, whatever the current directory.
  EXPECT_EQ(resolve_exe_relative_path("ti.db"), fs::read_symlink("/proc/self/exe").parent_path() / "ti.db");
}

TEST_F(Locations, ConfigFileCountsWhenAnythingExistsThere) {
  // This also makes "config" itself, which must exist before the stream below can create a file in
  // it.
  fs::create_directories(dir() / "config" / "attack_map.yaml");  // a folder counts
  std::ofstream(dir() / "config" / "feeds.yaml") << "feeds: []\n";
  EXPECT_EQ(find_config_file("feeds.yaml", exe()), dir() / "config" / "feeds.yaml");
  EXPECT_EQ(find_config_file("attack_map.yaml", exe()), dir() / "config" / "attack_map.yaml");
  EXPECT_EQ(find_config_file("sources.yaml", exe()), std::nullopt);
  EXPECT_EQ(find_config_file("feeds.yaml", "/"), std::nullopt);
  EXPECT_EQ(find_config_file("no-such-file.yaml"), std::nullopt);
}

TEST_F(Locations, ConfigFileLookupReportsTheRealSystemError) {
  // Root is never refused a search, so the permission case runs only for
  // other users; a file named "config" fails the same way for everyone.
  std::ofstream(dir() / "config") << "a file where the folder should be";
  // The system reports ENOTDIR here, not ENOENT: a missing file gives nullopt, but other errors
  // must not pass for absence.
  EXPECT_EQ(error_of([&] { find_config_file("feeds.yaml", exe()); }).message(),
            (dir() / "config" / "feeds.yaml").string() + ": Not a directory (os error 20)");
  if (::geteuid() != 0) {
    // The file has to go before a folder can take its name.
    fs::remove(dir() / "config");
    fs::create_directory(dir() / "config");
    fs::permissions(dir() / "config", fs::perms::none);
    EXPECT_EQ(error_of([&] { find_config_file("feeds.yaml", exe()); }).message(),
              (dir() / "config" / "feeds.yaml").string() + ": Permission denied (os error 13)");
    // Gives the rights back so that the folder can be entered and removed again.
    fs::permissions(dir() / "config", fs::perms::owner_all);
  }
}

TEST(ConfigFolder, AFolderThatCannotBeSearchedEndsTheRunWithItsError) {
  velka::test::Installation inst({.copy_config = false});
  velka::test::write_file(inst.config_dir(), "a file where the folder should be");
  const velka::test::ProgramRun run = inst.run({"stats"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find((inst.config_dir() / "feeds.yaml").string() + ": Not a directory (os error 20)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(Locations, ReferenceDirBesideTheExecutableIsCanonical) {
  EXPECT_EQ(error_of([&] { find_reference_dir(exe()); }).message(),
            "Reference directory not found: " + (dir() / "assets" / "reference").string());
  fs::create_directories(dir() / "assets" / "reference");
  // Reached through a link, the result still names the real folder.
  fs::create_directory_symlink(dir(), dir() / "link");
  // Just the folder part of the executable's path matters: no file "velka-ti" exists behind the
  // link.
  EXPECT_EQ(find_reference_dir(dir() / "link" / "velka-ti"), fs::canonical(dir() / "assets" / "reference"));
  EXPECT_EQ(error_of([] { find_reference_dir("/"); }).message(), "Could not find CLI executable directory");
}

TEST_F(Locations, ReferenceDirVariableWinsWithoutFallback) {
  // With a valid folder beside the executable, a wrong fallback would succeed and be noticed
  // below.
  fs::create_directories(dir() / "assets" / "reference");
  static const struct {
    const char* value;
    const char* want;
  } missing[] = {
      {"/no/such/reference", "VELKA_TI_REFERENCE_DIR not found: /no/such/reference"},
      {"", "VELKA_TI_REFERENCE_DIR not found: "},
  };
  for (const auto& c : missing) {
    // The empty value counts as set, so it gives an error too and no fallback.
    ref_.set(c.value);
    const Error e = error_of([&] { find_reference_dir(exe()); });
    EXPECT_EQ(e.message(), c.want);
    EXPECT_TRUE(e.causes().empty());
  }
  fs::create_directories(dir() / "packs");
  ref_.set((dir() / "packs" / ".." / "packs").string());
  EXPECT_EQ(find_reference_dir(exe()), fs::canonical(dir() / "packs"));
  // Relative values are taken from the current directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir());
  ref_.set("packs");
  const fs::path relative = find_reference_dir(exe());
  // The current directory belongs to the whole process, so it is restored before the result is
  // compared.
  fs::current_path(cwd);
  EXPECT_EQ(relative, fs::canonical(dir() / "packs"));
  // A value that is not UTF-8 counts as unset.
  ref_.set("/no/such/\xFF");
  EXPECT_EQ(find_reference_dir(exe()), fs::canonical(dir() / "assets" / "reference"));
}

}  // namespace
}  // namespace velka::store
