/*
 * Checks that an export reaches its path only as a whole. Data goes to a temporary file that
 * closing puts in place; dropping the object or dying from a signal leaves the earlier file
 * untouched. Each test works in its own directory and lists the names left there, so a forgotten
 * temporary file fails it as surely as wrong content. Symbolic links, devices and paths that
 * cannot be opened are covered as well.
 */
#include "shared/core/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "tests/support/support.h"

namespace velka {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(OutputFile, ThePathChangesOnlyWhenTheFileIsClosed) {
  static const struct {
    // No value means that no file exists, which differs from an empty one.
    std::optional<std::string> before;
    bool closed;
    std::optional<std::string> after;
  } cases[] = {
      {"earlier export\n", true, "new"},
      {"earlier export\n", false, "earlier export\n"},
      {std::nullopt, true, "new"},
      {std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.before) write_file(dir / "out.csv", *c.before);
    {
      OutputFile out = OutputFile::create((dir / "out.csv").string());
      // Written in two parts with a flush between, so the check below also shows that flushing
      // does not expose a partial file at the path.
      out.append("ne");
      out.flush();
      out.append('w');
      // Nothing is at the path yet but what was there.
      EXPECT_EQ(fs::exists(dir / "out.csv"), c.before.has_value());
      // When this is skipped, the end of the scope destroys an unclosed file, and what was written
      // has to be discarded.
      if (c.closed) out.close();
    }
    const std::set<std::string> want = c.after ? std::set<std::string>{"out.csv"} : std::set<std::string>{};
    EXPECT_EQ(names_in(dir.path()), want) << c.before.value_or("(none)") << c.closed;
    if (c.after) {
      EXPECT_EQ(read_file(dir / "out.csv"), *c.after);
    }
  }
}

// A program stopped by a signal while it writes an export leaves the
// earlier file and no hidden partial one.
TEST(OutputFile, ASignalThatEndsTheProgramRemovesTheTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    write_file(dir / "out.csv", "earlier export\n");
    // The child is the process to be killed, so the test itself survives to look at the directory.
    // A signal runs no destructors, so the cleanup cannot rest on the object going out of scope.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputFile out = OutputFile::create((dir / "out.csv").string());
      out.append(std::string(100000, 'x'));
      out.flush();
      ::raise(sig);
      ::_exit(0);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The parent must see a death by this very signal, not an exit code: whatever removes the file
    // still has to let the signal end the process.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.csv"}) << sig;
    EXPECT_EQ(read_file(dir / "out.csv"), "earlier export\n");
  }
}

TEST(OutputFile, ReplacesTheFileALinkNamesAndKeepsItsPermissions) {
  TempDir dir;
  fs::create_directory(dir / "real");
  write_file(dir / "real" / "out.csv", "earlier");
  // An explicit mode, set by chmod because that ignores the umask, so that finding it again later
  // means it was carried over.
  ASSERT_EQ(::chmod((dir / "real" / "out.csv").c_str(), 0640), 0);
  fs::create_symlink(dir / "real" / "out.csv", dir / "link.csv");
  OutputFile out = OutputFile::create((dir / "link.csv").string());
  out.append("new");
  out.close();
  // Renaming onto the link's own path would have replaced the link with a plain file.
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(read_file(dir / "real" / "out.csv"), "new");
  EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"out.csv"});
  struct stat st {};
  ASSERT_EQ(::stat((dir / "real" / "out.csv").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFile, DevicesAreWrittenInPlaceAndFailuresCarryTheOsError) {
  // No temporary file beside a device: /dev/null takes the bytes itself.
  OutputFile null = OutputFile::create("/dev/null");
  null.append("discarded");
  null.close();

  TempDir dir;
  fs::create_directory(dir / "folder");
  static const struct {
    fs::path path;
    const char* error;
  } cases[] = {
      {dir / "missing" / "out.csv", "No such file or directory (os error 2)"},
      {dir / "folder", "Is a directory (os error 21)"},
      {dir / "folder/", "Is a directory (os error 21)"},
  };
  // The failure has to come from create, before any data is written. The two listings below
  // confirm that the refused calls left nothing behind, inside the folder or beside it.
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { OutputFile::create(c.path.string()); }), c.error) << c.path;
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

}  // namespace
}  // namespace velka
