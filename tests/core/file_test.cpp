#include "shared/core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

std::vector<std::string> lines_of(const fs::path& path, std::size_t max_line_bytes) {
  velka::LineReader reader(path, max_line_bytes);
  std::vector<std::string> lines;
  while (auto line = reader.next()) {
    lines.emplace_back(*line);
    EXPECT_EQ(reader.line_number(), lines.size());
  }
  return lines;
}

TEST(LineReader, SplitsAtLineFeedsWithinTheLimit) {
  using Lines = std::vector<std::string>;
  const std::string wide(200000, 'w');
  static const struct {
    std::string content;
    std::size_t limit;
    Lines want;
  } cases[] = {
      {"", 16, {}},
      {"a\n", 16, {"a"}},
      {"a\r\n\nb", 16, {"a", "", "b"}},
      {"a\rb\nlast\r", 16, {"a\rb", "last\r"}},
      {"\xEF\xBB\xBF" "45.9.9.1\nb\n", 16, {"45.9.9.1", "b"}},
      {"a\n\xEF\xBB\xBF" "b\n", 16, {"a", "\xEF\xBB\xBF" "b"}},  // only the file's first bytes
      {"12345678\r\n12345678", 8, {"12345678", "12345678"}},
      // Lines across the reader's chunks.
      {wide + "\n" + wide + "\r\n" + wide, 200000, {wide, wide, wide}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir / "list", c.content);
    EXPECT_EQ(lines_of(dir / "list", c.limit), c.want) << c.content.substr(0, 20);
  }
}

TEST(LineReader, RefusesLongLinesDevicesAndFolders) {
  TempDir dir;
  write_file(dir / "long", "12345678\n123456789\nok\n");
  write_file(dir / "long-last", "ok\n" + std::string(300000, 'x'));
  fs::create_directory(dir / "folder");
  fs::create_symlink("/dev/zero", dir / "zero");
  static const struct {
    fs::path path;
    std::size_t limit;
    std::string error;
  } cases[] = {
      {dir / "long", 8, "line 2 is longer than 8 bytes"},
      {dir / "long-last", 200000, "line 2 is longer than 200000 bytes"},
      {"/dev/zero", 8, "not a regular file or pipe"},
      {dir / "zero", 8, "not a regular file or pipe"},
      {dir / "folder", 8, "Is a directory (os error 21)"},
      {dir / "missing", 8, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { lines_of(c.path, c.limit); }), c.error) << c.path;
}

TEST(LineReader, ReadsAPipe) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::thread writer([&] { write_file(dir / "fifo", "a\nb"); });
  EXPECT_EQ(lines_of(dir / "fifo", 8), (std::vector<std::string>{"a", "b"}));
  writer.join();
}

}  // namespace
