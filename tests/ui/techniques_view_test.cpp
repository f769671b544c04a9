// An article's ATT&CK techniques: the stored rows, the fallback on the
// console program's output, and the failure texts, over a stand-in console
// program.
#include <gtest/gtest.h>

#include "tests/ui/ui_fixture.h"
#include "velka-ti-ui/views/mitretech.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;
using velka::testing::ScopedEnv;

// Checks how an article's technique lines are made, first from plain output text and then through
// a real shell script and an SQLite file. The script takes its output and exit status from
// environment variables, so each step changes a variable and fetches again. Item 7 has usable
// stored rows and item 8 has none, which decides whether the rows or the script's output supply
// the lines.
TEST(Techniques, OutputFallbackLines) {
  // A line counts from its first id on, so "matched " is dropped. An id is T and four digits, with
  // a suffix only when three digits follow the dot: in "T1059.01" just T1059 matches and ".01 two
  // digits" becomes the text after it.
  static const struct {
    const char* out;
    std::vector<std::string> want;
  } cases[] = {
      {"Inserted 0 techniques\n", {}},
      {"matched T1059.001   Command and Scripting\n", {"T1059.001 Command and Scripting"}},
      {"  T1566  \r\n", {"T1566"}},
      {"T10591 no boundary\nT1059x neither\n", {}},
      {"T1059.01 two digits\n", {"T1059 .01 two digits"}},
      {"T1566 a\nT1566 a", {"T1566 a", "T1566 a"}},  // duplicates kept, last line without a feed
      {"T1110 first T1078 second\n\n", {"T1110 first T1078 second"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::technique_lines_from_output(c.out), c.want) << c.out;
}

// A console program that prints FAKE_OUT, stores FAKE_SQL and exits with
// FAKE_STATUS, after echoing its arguments.
fs::path write_technique_cli(const fs::path& dir) {
  auto path = dir / "velka-ti";
  // The arguments are echoed before FAKE_OUT, so they also show up in the failure text below.
  // printf '%b' turns the two characters \n into a line feed, which is why the test writes "\\n".
  write_file(path,
             "#!/bin/sh\n"
             "for a in \"$@\"; do echo \"arg:$a\"; done\n"
             "printf '%b' \"$FAKE_OUT\"\n"
             "echo 'to-stderr' >&2\n"
             "exit ${FAKE_STATUS:-0}\n");
  // The script is started as a program, so it needs the execute bit.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(Techniques, FetchReadsBackThenFallsBack) {
  TempDir dir;
  auto cli = write_technique_cli(dir.path());
  fs::create_directories(dir / "data");
  const fs::path db = dir / "data" / "ti.db";
  {
    auto conn = open_with_schema(db);
    conn.execute("INSERT INTO items(id, source, source_url, item_url) VALUES (7, 's', 'u', 'https://a.example/7'),"
                 "(-3, 's', 'u', 'https://a.example/-3')");
    // The blank name must give a bare id. T1566 is inserted before T1059.001 but expected after
    // it, so the lines follow the id and not the insertion.
    conn.execute("INSERT INTO item_techniques(item_id, technique_id, technique_name) VALUES "
                 "(7, 'T1566', 'Phishing'), (7, 'T1059.001', '   '), (-3, 'T1204', 'User Execution')");
  }
  ScopedEnv cli_env("VELKA_TI_CLI", cli.string());
  ScopedEnv out("FAKE_OUT", "Inserted 0 techniques\\nT1000 from output\\n");
  ScopedEnv status("FAKE_STATUS", std::nullopt);

  // The output offers T1000, so its absence here shows that stored rows win.
  auto stored = ui::fetch_item_techniques(db, 7);
  ASSERT_TRUE(stored.ok) << stored.error;
  EXPECT_EQ(stored.lines, (std::vector<std::string>{"T1059.001", "T1566 Phishing"}));
  auto negative = ui::fetch_item_techniques(db, -3);
  EXPECT_EQ(negative.lines, std::vector<std::string>{"T1204 User Execution"});

  auto fallback = ui::fetch_item_techniques(db, 8);
  EXPECT_EQ(fallback.lines, std::vector<std::string>{"T1000 from output"});
  // Output without any id is still a success, with one placeholder line.
  out.set("Inserted 0 techniques\\n");
  auto none = ui::fetch_item_techniques(db, 8);
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.lines, std::vector<std::string>{"No techniques found"});

  status.set("1");
  auto failed = ui::fetch_item_techniques(db, 8);
  EXPECT_FALSE(failed.ok);
  // The empty line before the stderr heading comes from the output's own line feed followed by the
  // one the message adds.
  EXPECT_EQ(failed.error,
            "update-techniques failed (exit: exit code: 1).\n--- stdout ---\narg:update-techniques\narg:8\n"
            "Inserted 0 techniques\n\n--- stderr ---\nto-stderr\n");

  auto no_db = ui::fetch_item_techniques(dir / "missing.db", 8);
  EXPECT_EQ(no_db.error, "Failed to resolve DB path: DB not found at " + (dir / "missing.db").string());
  cli_env.set((dir / "nope" / "velka-ti").string());
  auto no_cli = ui::fetch_item_techniques(db, 8);
  EXPECT_EQ(no_cli.error, "Failed to resolve CLI path: VELKA_TI_CLI missing: " + (dir / "nope" / "velka-ti").string());
}

}  // namespace
}  // namespace velka::test
