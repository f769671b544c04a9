/*
 * The tests follow an indicator list from raw text to database rows: defanged text is restored, a
 * line becomes a candidate with a type, a text becomes a list of candidates, and the list is
 * stored for an item. The parsing tests are plain tables, while the storing tests share a fixture
 * with a fresh in-memory database and one item. The storing tests also hold the all-or-nothing
 * rule: a list that fails part way leaves no rows.
 */
#include "velka-ti/ioc/ioc_lists.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/core/db.h"
#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::ioc {
namespace {

// Each row is matched exactly, so it also shows what refanging leaves alone. "x dot y at z"
// becomes "x.y at z" and then "x.y@z", so a new step has to be placed with the results of the
// earlier ones in mind.
TEST(Refang, Steps) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"  evil[.]example \t", "evil.example"},
      {"evil(.)example", "evil.example"},
      {"evil dot example", "evil.example"},
      {"evil[dot]example", "evil.example"},
      {"evil . example", "evil.example"},
      {"hxxps://a.b/x", "https://a.b/x"},
      {"hxxp://a.b/x", "http://a.b/x"},
      {"hxxps[:]//a.b", "https://a.b"},
      {"hxxp[:]//a.b[/]x", "http://a.b/x"},
      {"http[://]a.b", "http://a.b"},
      {"user[at]evil[.]example", "user@evil.example"},
      {"user at evil.example", "user@evil.example"},
      // The steps run in order on each other's results.
      {"a [.] b", "a.b"},
      {"x dot y at z", "x.y@z"},
      // Upper-case markers are not defanging.
      {"evil[DOT]example HXXP://a", "evil[DOT]example HXXP://a"},
      {"", ""},
      {"8.8.8.8", "8.8.8.8"},
  };
  for (const auto& c : cases) EXPECT_EQ(refang(c.in), c.want) << c.in;
}

TEST(ParseIocLine, Cases) {
  using C = std::optional<IocCandidate>;
  // The mixed cases of the three digests show that a parsed value is not lowered: the sha1 of
  // forty "B" comes back unchanged.
  static const std::string md5(32, 'a'), sha1(40, 'B'), sha256(64, 'c');
  static const struct {
    std::string line;
    C want;
  } cases[] = {
      {"", std::nullopt},
      {"   \t ", std::nullopt},
      {"# 8.8.8.8", std::nullopt},
      {"  #comment", std::nullopt},
      {"8.8.8.8", IocCandidate{"8.8.8.8", "ip"}},
      {"  8.8.8.8\t", IocCandidate{"8.8.8.8", "ip"}},
      {"999.1.1.1", IocCandidate{"999.1.1.1", "ip"}},
      {"1[.]2[.]3[.]4", IocCandidate{"1.2.3.4", "ip"}},
      {"hxxps://evil[.]example/a?b=1", IocCandidate{"https://evil.example/a?b=1", "url"}},
      {"FTP://files.example/x", IocCandidate{"FTP://files.example/x", "url"}},
      {"http://a", std::nullopt},  // the url validator needs two characters after "://"
      {"user[at]evil[.]example", IocCandidate{"user@evil.example", "email"}},
      {"First.Last+tag@Mail.Example.ORG", IocCandidate{"First.Last+tag@Mail.Example.ORG", "email"}},
      {"cve-2024-12345", IocCandidate{"cve-2024-12345", "cve"}},
      {"CVE-2024-1234567", IocCandidate{"CVE-2024-1234567", "cve"}},
      {"evil.example", IocCandidate{"evil.example", "domain"}},
      {"Sub.Evil-Site.example", IocCandidate{"Sub.Evil-Site.example", "domain"}},
      {md5, IocCandidate{md5, "md5"}},
      {sha1, IocCandidate{sha1, "sha1"}},
      {sha256, IocCandidate{sha256, "sha256"}},
      {"deadbeef", IocCandidate{"deadbeef", "sha256"}},
      {"12345", IocCandidate{"12345", "sha256"}},
      {std::string(100, 'f'), IocCandidate{std::string(100, 'f'), "sha256"}},
      {"2001:db8::1", std::nullopt},  // bare IPv6 fits no validator
      {"hello world", std::nullopt},
      // The typed form: one comma, a known word right after it, any case.
      {"evil[.]example,domain", IocCandidate{"evil.example", "domain"}},
      {"1.2.3.4,IP", IocCandidate{"1.2.3.4", "ip"}},
      {"2001:db8::1,ip", IocCandidate{"2001:db8::1", "ip"}},
      {"hello,ip", IocCandidate{"hello", "ip"}},
      {"x,url", IocCandidate{"x", "url"}},
      {"x,md5", IocCandidate{"x", "md5"}},
      {"x,sha1", IocCandidate{"x", "sha1"}},
      {"x,Sha256", IocCandidate{"x", "sha256"}},
      {"x,EMAIL", IocCandidate{"x", "email"}},
      {"x,cve", IocCandidate{"x", "cve"}},
      {"1.2.3.4, ip", std::nullopt},      // a blank after the comma
      {"a,b,c", std::nullopt},            // a second comma
      {",ip", std::nullopt},              // no value
      {"evil.example,foo", std::nullopt}, // unknown word: the whole line is tested
      {"http://a.example/x,foo", IocCandidate{"http://a.example/x,foo", "url"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ioc_line(c.line), c.want) << c.line;
}

// CRLF and LF endings are mixed on purpose, and the last line has no ending at all. Comments,
// empty lines and unusable lines vanish without an error, while a repeated value stays twice,
// because duplicates are dropped only on insertion.
TEST(ParseIocText, LinesInOrderWithRepeats) {
  const std::string text =
      "# list\r\n\r\n8.8.8.8\r\nevil[.]example,domain\nnot an ioc\n8.8.8.8\nlast.example";
  const std::vector<IocCandidate> want = {{"8.8.8.8", "ip"},
                                          {"evil.example", "domain"},
                                          {"8.8.8.8", "ip"},
                                          {"last.example", "domain"}};
  EXPECT_EQ(parse_ioc_text(text), want);
  EXPECT_TRUE(parse_ioc_text("").empty());
}

// Googletest builds a new fixture object for each test, so each one starts with its own in-memory
// database and no rows left by another test.
class InsertIocs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows in iocs refer to an item through a foreign key, so an item has to exist before a list
    // can be stored.
    item_ = test::insert_item(conn_, {.url = "https://a.example/1"});
  }
  db::Connection conn_ = test::open_seeded(":memory:");
  std::int64_t item_ = 0;
};

TEST_F(InsertIocs, CountsNewRowsWithOneTimestamp) {
  const std::vector<IocCandidate> list = {{"8.8.8.8", "ip"}, {"evil.example", "domain"}, {"8.8.8.8", "ip"}};
  // Three candidates with one repeated value give two new rows. Storing the same list again gives
  // 0, so the count is of rows added, not of candidates handled.
  EXPECT_EQ(insert_iocs(conn_, item_, list), 2u);
  EXPECT_EQ(insert_iocs(conn_, item_, list), 0u);
  EXPECT_EQ(test::count(conn_, "SELECT COUNT(DISTINCT first_seen_at) FROM iocs"), 1);
  // In LIKE an underscore stands for one character and % for any run, so the seconds may have a
  // fraction, but the offset must be written +00:00.
  EXPECT_EQ(test::count(conn_, "SELECT COUNT(*) FROM iocs WHERE first_seen_at = ingested_at "
                               "AND first_seen_at LIKE '____-__-__T__:__:__%+00:00'"),
            2);
  EXPECT_EQ(insert_iocs(conn_, item_, {}), 0u);
}

TEST_F(InsertIocs, UnknownItemRollsTheWholeListBack) {
  EXPECT_EQ(test::error_of([&] { insert_iocs(conn_, 999, {{"8.8.8.8", "ip"}}); }),
            "FOREIGN KEY constraint failed");
  // A failure in the middle of a list leaves none of its rows.
  conn_.execute("CREATE TRIGGER no_cve BEFORE INSERT ON iocs WHEN NEW.type = 'cve' "
                "BEGIN SELECT RAISE(ABORT, 'no cve here'); END");
  // The address goes in before the trigger stops the CVE. RAISE(ABORT) undoes only its own
  // statement, so the count of 0 below holds only if the whole list is rolled back.
  EXPECT_EQ(test::error_of([&] {
              insert_iocs(conn_, item_, {{"1.1.1.1", "ip"}, {"CVE-2024-1", "cve"}});
            }),
            "no cve here");
  EXPECT_EQ(test::count(conn_, "SELECT COUNT(*) FROM iocs"), 0);
  // The connection is usable again afterwards.
  EXPECT_EQ(insert_iocs(conn_, item_, {{"1.1.1.1", "ip"}}), 1u);
}

TEST_F(InsertIocs, ListFileLossyTextInFileOrderAndNamedErrors) {
  test::TempDir dir;
  // The byte order mark is a literal of its own because a hex escape takes every hex digit that
  // follows: joined, \xBF would swallow the first 8 of the address. The second line is no
  // indicator and is passed over, so four lines give three candidates.
  test::write_file(dir / "l.txt", "\xEF\xBB\xBF" "8.8.8.8\n\xff\xfe\nhttp://x.example/\xff\nevil.example\n");
  const IocListImport r = import_ioc_list_file(conn_, item_, (dir / "l.txt").string());
  EXPECT_EQ(r.candidates, 3u);
  EXPECT_EQ(r.inserted, 3u);
  // The invalid byte \xff is stored as U+FFFD, written EF BF BD in UTF-8, and the ids keep the
  // order of the lines.
  EXPECT_EQ(test::rows(conn_, "SELECT type, value FROM iocs ORDER BY id"),
            (std::vector<std::string>{"ip | 8.8.8.8", "url | http://x.example/\xEF\xBF\xBD",
                                      "domain | evil.example"}));

  // A failure, whenever it comes, leaves nothing of the list.
  test::write_file(dir / "long.txt", "1.1.1.1\n" + std::string((1 << 20) + 1, 'x') + "\n");
  const std::string missing = (dir / "missing.txt").string();
  static const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      {(dir / "long.txt").string(), "line 2 is longer than 1048576 bytes"},
      {missing, "No such file or directory (os error 2)"},
      {"/dev/zero", "not a regular file or pipe"},
      {dir.path().string(), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    try {
      import_ioc_list_file(conn_, item_, c.path);
      // A missing exception is recorded without ending the test, so the remaining paths are still
      // tried.
      ADD_FAILURE() << "no error: " << c.path;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), "reading file " + c.path);
      EXPECT_EQ(e.causes(), std::vector<std::string>{c.cause}) << c.path;
    }
  }
  EXPECT_EQ(test::count(conn_, "SELECT COUNT(*) FROM iocs"), 3);
}

}  // namespace
}  // namespace velka::ioc
