#include "shared/core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using velka::read_regular_file;
using velka::test::error_of;
using velka::test::TempDir;
using velka::test::write_file;

TEST(ReadRegularFile, ReadsSmallRegularFilesWhole) {
  TempDir dir;
  struct Case {
    std::string content;
    std::size_t limit;
  } cases[] = {{"", 0}, {"KEY=1\n", 6}, {"KEY=1\n", 1024}, {std::string(200000, 'x'), 200000}};
  for (const Case& c : cases) {
    write_file(dir / "f", c.content);
    EXPECT_EQ(read_regular_file(dir / "f", c.limit), c.content) << c.limit;
  }
}

TEST(ReadRegularFile, RefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  write_file(dir / "big", std::string(1025, 'x'));
  write_file(dir / "target", "secret");
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_symlink("/dev/zero", dir / "zero");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");

  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {dir / "big", "larger than 1024 bytes"},
      {dir / "link", "is a symbolic link"},
      {dir / "zero", "is a symbolic link"},
      {"/dev/zero", "not a regular file"},
      // Must return at once: a FIFO without a writer would block an open.
      {dir / "fifo", "not a regular file"},
      {dir / "folder", "not a regular file"},
      {dir / "missing", "No such file or directory (os error 2)"},
      {dir / "big" / "below", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { read_regular_file(c.path, 1024); }), c.error) << c.path;
}

}  // namespace
