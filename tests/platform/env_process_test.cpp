/*
 * Checks environment access, the lookup of the running program and its folder, and the display of
 * paths that aren't valid UTF-8. Environment cases use one test variable inside a ScopedEnv, which
 * restores it afterwards.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/env.h"
#include "platform/os_text.h"
#include "platform/process.h"
#include "shared/core/error.h"
#include "temp_home.h"

namespace velka::platform {
namespace {

using velka::testing::ScopedEnv;

TEST(Env, GetEnvGivesTextOnlyForValidUtf8) {
  static const struct {
    std::optional<std::string> value;
    std::optional<std::string> want;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE6\x83\x85", "caf\xC3\xA9 \xE6\x83\x85"},
      {"bad\xFF", std::nullopt},
      {"\xC0\xAF", std::nullopt},          // overlong '/'
      {"\xED\xA0\x80", std::nullopt},      // surrogate
  };
  for (const auto& c : cases) {
    ScopedEnv env("VELKA_PLAT_TEST_VAR", c.value);
    EXPECT_EQ(get_env("VELKA_PLAT_TEST_VAR"), c.want) << c.value.value_or("<unset>");
  }
}

TEST(Env, SetAndUnset) {
  // Starts from an unset variable and restores the old value, even though the test changes it
  // through set_env directly.
  ScopedEnv guard("VELKA_PLAT_TEST_VAR", std::nullopt);
  set_env("VELKA_PLAT_TEST_VAR", "one");
  EXPECT_EQ(get_env("VELKA_PLAT_TEST_VAR"), "one");
  set_env("VELKA_PLAT_TEST_VAR", "two");
  EXPECT_EQ(get_env("VELKA_PLAT_TEST_VAR"), "two");
  unset_env("VELKA_PLAT_TEST_VAR");
  EXPECT_EQ(get_env("VELKA_PLAT_TEST_VAR"), std::nullopt);

  EXPECT_THROW(set_env("", "x"), Error);
  EXPECT_THROW(set_env("A=B", "x"), Error);
  // The explicit length keeps the NUL inside the value; a C environment string would end there and
  // hold just "a".
  EXPECT_THROW(set_env("VELKA_PLAT_TEST_VAR", std::string("a\0b", 3)), Error);
  EXPECT_THROW(unset_env("A=B"), Error);
}

TEST(Process, CurrentExeIsThisTestProgram) {
  const std::filesystem::path exe = current_exe();
  EXPECT_TRUE(exe.is_absolute());
  // Tied to the name of the test binary, so renaming that target means changing this text too.
  EXPECT_EQ(exe.filename(), "test_platform");
  EXPECT_TRUE(std::filesystem::is_regular_file(exe));
}

TEST(Process, ProgramDirIsTheExecutablesFolderOrAReportedNothing) {
  static const struct {
    const char* exe;  // nullptr: the lookup fails
    std::optional<std::filesystem::path> want;
    const char* want_warning;
  } cases[] = {
      {"/opt/velka/bin/velka-ti", "/opt/velka/bin", ""},
      {nullptr, std::nullopt, "warning: the program's folder is unknown: No such file or directory\n"},
      {"/", std::nullopt, "warning: the program's folder is unknown: no folder in '/'\n"},
      {"", std::nullopt, "warning: the program's folder is unknown: no folder in ''\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream warnings;
    // Stands in for the real lookup, so a failure can be staged. The message thrown here must
    // reappear in the warning.
    const auto exe = [&c]() -> std::filesystem::path {
      if (!c.exe) throw Error("No such file or directory");
      return c.exe;
    };
    // The parent_path of "/" is "/" itself and not empty, so the root needs its own check to count
    // as having no folder.
    EXPECT_EQ(program_dir(exe, warnings), c.want) << (c.exe ? c.exe : "(failing lookup)");
    EXPECT_EQ(warnings.str(), c.want_warning);
  }
  EXPECT_EQ(program_dir(), current_exe().parent_path());
}

TEST(OsText, DisplayPathReplacesInvalidBytes) {
  EXPECT_EQ(display_path("/tmp/a b/c\xC3\xA9"), "/tmp/a b/c\xC3\xA9");
  // The single bad byte becomes U+FFFD, three bytes in UTF-8, while x and y beside it survive.
  EXPECT_EQ(display_path("/tmp/x\xFFy"), "/tmp/x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace velka::platform
