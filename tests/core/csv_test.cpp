#include "shared/core/csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shared/core/error.h"

namespace velka::csv {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CsvFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velka-csv-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST(CsvField, QuotesOnlyWhereTheDialectNeedsIt) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" padded ", " padded "},  // blanks alone never quote
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"crlf\r\n", "\"crlf\r\n\""},
      {"tab\there;semi", "tab\there;semi"},
      {"caf\xC3\xA9 \xE5\xA8\x81", "caf\xC3\xA9 \xE5\xA8\x81"},
      {"'single'", "'single'"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    Writer w(out);
    w.write_row({c.in});
    w.flush();
    EXPECT_EQ(out.str(), std::string(c.want) + "\n") << c.in;
  }
}

TEST(CsvWriter, RecordsEndWithLineFeedAndNullIsEmpty) {
  std::ostringstream out;
  {
    Writer w(out);
    w.write_row({"type", "value", "title"});
    w.write_row({"ip", "1.2.3.4", std::nullopt});
    w.write_row({std::string("md5"), "", "A, \"B\"\nC"});
    w.field("x");
    w.null_field();
    w.field("z");
    w.end_row();
    w.write_row(std::vector<std::string>{"a", "b", "c"});
  }  // the destructor flushes
  EXPECT_EQ(out.str(),
            "type,value,title\n"
            "ip,1.2.3.4,\n"
            "md5,,\"A, \"\"B\"\"\nC\"\n"
            "x,,z\n"
            "a,b,c\n");
}

TEST(CsvWriter, RecordOfAnotherLengthThrows) {
  std::ostringstream out;
  Writer w(out);
  w.write_row({"a", "b"});
  EXPECT_THROW(w.write_row({"only"}), Error);
}

TEST_F(CsvFile, FileIsTruncatedAndLargeOutputIsComplete) {
  const auto path = dir_ / "out.csv";
  { std::ofstream(path) << "old content that must disappear\nmore\nmore\n"; }
  std::string want = "h1,h2\n";
  {
    Writer w = Writer::create(path.string());
    w.write_row({"h1", "h2"});
    // Enough rows to pass the 8 KiB buffer several times, with a field
    // larger than the buffer itself.
    const std::string big(20000, 'x');
    for (int i = 0; i < 2000; ++i) {
      const std::string n = std::to_string(i);
      w.write_row({n, i == 1000 ? big : "v,\"" + n});
      want += n + "," + (i == 1000 ? big : "\"v,\"\"" + n + "\"") + "\n";
    }
    w.close();
  }
  EXPECT_EQ(read_file(path), want);
}

TEST_F(CsvFile, CreateFailureCarriesTheOsError) {
  try {
    Writer::create((dir_ / "missing" / "out.csv").string());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "No such file or directory (os error 2)");
  }
}

TEST(CsvWriter, WriteFailureIsReported) {
  // /dev/full accepts the open and fails every write with ENOSPC.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Writer w = Writer::create("/dev/full");
  w.write_row({"a", "b"});
  try {
    w.close();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "No space left on device (os error 28)");
  }
}

}  // namespace
}  // namespace velka::csv
