// The test helpers themselves: child processes and private installations.
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace velka::test {
namespace {

// PATH is there because the shell scripts below call cat and head by bare name; LC_ALL=C keeps the
// child's locale independent of the user's.
std::vector<std::string> plain_env() { return {"PATH=/usr/bin:/bin", "LC_ALL=C"}; }

TEST(RunProcess, PassesStdinAndCollectsBothStreams) {
  // cat ends only when its stdin does, so the helper has to close the pipe after the last byte or
  // this run would never finish.
  ProgramRun r = run_process("/bin/sh", {"-c", "cat; echo oops >&2; exit 3"}, plain_env(), "/",
                             "line one\nline two\n");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, "line one\nline two\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(RunProcess, LargeOutputsOnBothStreamsDoNotBlock) {
  // Several MiB through both pipes and stdin at once: a reader that drains
  // one stream at a time would deadlock here.
  std::string input(4 << 20, 'i');
  // head writes its 3,000,000 bytes before cat starts to read, so the 4 MiB of input cannot be
  // delivered until stderr has been drained. Writing all of stdin first would hang here.
  ProgramRun r = run_process("/bin/sh", {"-c", "head -c 3000000 /dev/zero >&2; cat"},
                             plain_env(), "/", input);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err.size(), 3000000u);
  EXPECT_EQ(r.out, input);
}

TEST(RunProcess, ChildThatIgnoresStdinAndSignals) {
  // The child leaves without reading the 1 MiB, so the write can meet a closed pipe. That must
  // neither kill the test process through SIGPIPE nor count as a failed run.
  ProgramRun r = run_process("/bin/sh", {"-c", "exit 0"}, plain_env(), "/", std::string(1 << 20, 'x'));
  EXPECT_EQ(r.exit_status, 0);
  r = run_process("/bin/sh", {"-c", "kill -TERM $$"}, plain_env(), "/", "");
  // Death by a signal is reported the way a shell does it, as 128 plus the signal number: SIGTERM
  // is 15, giving 143.
  EXPECT_EQ(r.exit_status, 128 + 15);
  // A program that cannot be started is an exception, so it cannot be mistaken for a child's exit
  // status.
  EXPECT_THROW(run_process("/no/such/program", {}, plain_env(), "/", ""), std::runtime_error);
}

TEST(Installation, RunsTheProgramFromItsOwnCopy) {
  if (!std::filesystem::exists(VELKA_TI_EXE)) GTEST_SKIP() << "velka-ti is not built";
  const std::filesystem::path built_dir = std::filesystem::path(VELKA_TI_EXE).parent_path();
  Installation install;
  EXPECT_TRUE(std::filesystem::exists(install.exe()));
  EXPECT_NE(install.exe(), std::filesystem::path(VELKA_TI_EXE));
  // Compared with the build folder instead of expected outright: the copy must have the folder
  // exactly when the build has it.
  EXPECT_EQ(std::filesystem::is_directory(install.config_dir()),
            std::filesystem::is_directory(built_dir / "config"));
  EXPECT_EQ(std::filesystem::is_directory(install.bin_dir() / "assets"),
            std::filesystem::is_directory(built_dir / "assets"));
  // The program is still growing, so only a normal exit is checked here.
  ProgramRun r = install.run({"--version"});
  EXPECT_LT(r.exit_status, 128) << r.err;
  // Needed beside the check above, because -1 is also below 128.
  EXPECT_NE(r.exit_status, -1);
  EXPECT_LT(run_program({}).exit_status, 128);

  InstallOptions bare;
  bare.copy_config = false;
  bare.copy_assets = false;
  Installation empty(bare);
  EXPECT_FALSE(std::filesystem::exists(empty.config_dir()));
  EXPECT_FALSE(std::filesystem::exists(empty.bin_dir() / "assets"));

  // A replacement config folder is copied instead of the built one.
  TempDir own;
  // The file has to exist before the Installation is built from this folder, since the copy is
  // examined right after construction.
  write_file(own / "feeds.yaml", "feeds: []\n");
  InstallOptions custom;
  custom.config_source = own.path();
  Installation replaced(custom);
  EXPECT_EQ(read_file(replaced.config_dir() / "feeds.yaml"), "feeds: []\n");
  // Shows that the given folder takes the place of the built one and is not merged with it.
  EXPECT_FALSE(std::filesystem::exists(replaced.config_dir() / "attack_map.yaml"));
}

TEST(Installation, RemovesItsFolderWhenDone) {
  if (!std::filesystem::exists(VELKA_TI_EXE)) GTEST_SKIP() << "velka-ti is not built";
  // Declared outside the block so that the path outlives the Installation, whose destructor runs
  // at the closing brace and must remove the folder.
  std::filesystem::path root;
  {
    Installation install;
    root = install.root();
    EXPECT_TRUE(std::filesystem::exists(root));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace velka::test

namespace velka::test {
namespace {

TEST(Installation, EnvironmentKeepsTheUsersSettingsOut) {
  if (!std::filesystem::exists(VELKA_TI_EXE)) GTEST_SKIP() << "velka-ti is not built";
  // These go into the test process itself, standing in for a user's own settings that the child
  // must not inherit.
  setenv("VELKA_TI_DB", "/real/user.db", 1);
  setenv("VT_API_KEY", "real-key", 1);
  setenv("URLHAUS_AUTH_KEY", "real-key", 1);
  setenv("VELKA_SUPPORT_TEST_KEEP", "kept", 1);
  Installation install;
  RunOptions options;
  // VELKA_TI_DB is set in the process as well, so this also checks that the value given here wins.
  options.set_env = {{"VELKA_TI_DB", "test.db"}, {"EXTRA", "1"}};
  options.unset_env = {"VELKA_SUPPORT_TEST_KEEP"};
  // Without arguments env prints the variables it received, one to a line, so r.out is the child's
  // whole environment.
  ProgramRun r = run_process("/usr/bin/env", {}, install.environment(options), "/", "");
  // Cleared before the first ASSERT, which leaves the function on failure and would otherwise let
  // these values reach later tests in the process.
  unsetenv("VELKA_TI_DB");
  unsetenv("VT_API_KEY");
  unsetenv("URLHAUS_AUTH_KEY");
  unsetenv("VELKA_SUPPORT_TEST_KEEP");

  ASSERT_EQ(r.exit_status, 0);
  std::string home = install.home_dir().string();
  const std::string wanted[] = {"VELKA_TI_DB=test.db", "EXTRA=1", "HOME=" + home,
                                "XDG_CONFIG_HOME=" + home + "/.config"};
  // The added line feed ties each match to the end of a line, so EXTRA=10 would not pass for
  // EXTRA=1.
  for (const auto& line : wanted) {
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
  // The last entry is a value and not a name, because VELKA_TI_DB itself is rightly present with
  // another value.
  for (const char* name : {"VT_API_KEY=", "URLHAUS_AUTH_KEY=", "VELKA_SUPPORT_TEST_KEEP=",
                           "/real/user.db"}) {
    EXPECT_EQ(r.out.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace velka::test
