/*
 * Checks load_attack_map, which turns a YAML list into TechRule entries, and
 * resolve_tagging_attack_map, which picks the path to load. The loader tests write small documents
 * into a temporary folder and compare the loaded entries or the error. Errors come in two kinds,
 * told apart by their message: the file could not be read, or its text could not be parsed into
 * the expected shape; the reason follows as a cause. The last test holds the map in the source
 * tree to stricter rules than the loader itself applies.
 */
#include "velka-ti/rules/attack_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "shared/core/error.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using velka::rules::TechRule;

namespace {

using Strings = std::vector<std::string>;

// Carries the three parts of a TechRule that the tests compare. Having its own type lets the tests
// define equality and printing here without touching TechRule.
struct Want {
  std::string id, name;
  Strings phrases;
};

std::vector<Want> summary(const std::vector<TechRule>& rules) {
  std::vector<Want> out;
  for (const auto& r : rules) out.push_back({r.technique_id, r.technique_name, r.phrases});
  return out;
}

// This operator and the printer below must stay in the namespace of Want, because GoogleTest's
// templates find them through the type of their arguments.
bool operator==(const Want& a, const Want& b) {
  return a.id == b.id && a.name == b.name && a.phrases == b.phrases;
}

// The quotes around each phrase make outer spaces and empty phrases visible in a failure, as in '
// spaced '.
std::ostream& operator<<(std::ostream& os, const Want& w) {
  os << "{" << w.id << ", " << w.name << ", [";
  for (const auto& p : w.phrases) os << "'" << p << "' ";
  return os << "]}";
}

// The error of load_attack_map, or a marker when it loaded.
velka::Error load_error(const std::string& path) {
  // Only velka::Error is caught. An exception of an unrelated type leaves the function and fails
  // the test.
  try {
    velka::rules::load_attack_map(path);
  } catch (const velka::Error& e) {
    return e;
  }
  // No test expects this message, so a document that loads when it should be refused fails the
  // comparison that follows.
  return velka::Error("<loaded>");
}

// Switches the working directory for one test.
struct WorkingDir {
  // The initialiser runs before the constructor body, so this holds the old directory and not the
  // new one.
  fs::path before = fs::current_path();
  explicit WorkingDir(const fs::path& p) { fs::current_path(p); }
  // Runs on every way out of the scope, including an early return from a failed ASSERT, so later
  // tests in the process keep their working directory.
  ~WorkingDir() { fs::current_path(before); }
};

}  // namespace

class AttackMap : public ::testing::Test {
 protected:
  velka::test::TempDir dir;
  // Returns the full path, ready for the loader. Loops reuse the same name, so each case replaces
  // the file of the one before.
  std::string write(const std::string& content, const std::string& name = "attack_map.yaml") {
    velka::test::write_file(dir / name, content);
    return (dir / name).string();
  }
};

// A bare "---" is a document with nothing in it and gives an empty list, while a file without a
// document is refused in the next test. Entries keep file order, letter case and quoted spaces,
// and a repeated id gives two rules instead of an error.
TEST_F(AttackMap, LoadsEntriesExactlyAsWritten) {
  static const struct {
    const char* yaml;
    std::vector<Want> want;
  } cases[] = {
      {"---\n", {}},
      {"--- # nothing yet\n", {}},
      {"- technique_id: T1566.001\n"
       "  technique_name: Spearphishing Attachment\n"
       "  phrases: [malicious attachment, Phishing-Attachment, ' spaced ']\n"
       "- technique_id: T1053.005\n"
       "  technique_name: Scheduled Task\n"
       "  phrases:\n    - schtasks\n",
       {{"T1566.001", "Spearphishing Attachment", {"malicious attachment", "Phishing-Attachment", " spaced "}},
        {"T1053.005", "Scheduled Task", {"schtasks"}}}},
      // Scalars keep their text: digits, leading zeros, booleans, floats.
      {"- {technique_id: 1566, technique_name: 007, phrases: [true, 1.50, ~]}\n",
       {{"1566", "007", {"true", "1.50", ""}}}},
      // Empty values: empty texts and no phrases; unknown keys are ignored.
      {"- technique_id:\n  technique_name:\n  phrases:\n  tactic: [initial-access]\n", {{"", "", {}}}},
      {"- {technique_id: T1, technique_name: A, phrases: []}\n"
       "- {technique_id: T1, technique_name: B, phrases: ['']}\n",
       {{"T1", "A", {}}, {"T1", "B", {""}}}},
      // Anchors and aliases are followed.
      {"- {technique_id: T1, technique_name: A, phrases: &p [x, y]}\n"
       "- {technique_id: T2, technique_name: B, phrases: *p}\n",
       {{"T1", "A", {"x", "y"}}, {"T2", "B", {"x", "y"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(summary(velka::rules::load_attack_map(write(c.yaml))), c.want);
  }
}

// One table is enough because the message is the same for each case and only the cause differs.
// The last case has a good entry before the bad one: nothing may be returned from a file that is
// partly right.
TEST_F(AttackMap, RejectsEveryOtherShapeWithTheParseError) {
  static const char* const cases[] = {
      "",                                    // zero bytes: no document
      "# only a comment\n",                  // no document either
      "---\n---\n",                          // two documents
      "- {technique_id: T1, technique_name: A, phrases: []}\n---\n- {technique_id: T2, technique_name: B, phrases: []}\n",
      "technique_id: T1\n",                  // root mapping
      "just text\n",                         // root scalar
      "- just text\n",                       // element scalar
      "- [T1, A]\n",                         // element sequence
      "-\n",                                 // element empty
      "- {technique_id: T1, technique_name: A}\n",                  // phrases missing
      "- {technique_name: A, phrases: []}\n",                       // id missing
      "- {technique_id: T1, technique_name: A, phrases: [a], phrases: [b]}\n",
      "- {technique_id: T1, technique_id: T2, technique_name: A, phrases: []}\n",
      "- {technique_id: T1, technique_name: A, phrases: [[a, b]]}\n",  // phrase is a list
      "- {technique_id: T1, technique_name: A, phrases: [{a: b}]}\n",  // phrase is a mapping
      "- {technique_id: T1, technique_name: A, phrases: text}\n",      // phrases not a list
      "- {technique_id: [T1], technique_name: A, phrases: []}\n",
      "- {technique_id: T1, technique_name: {a: b}, phrases: []}\n",
      "- {technique_id: T1, technique_name: A, phrases: [], ? [k] : v}\n",  // key not a scalar
      "- {technique_id: T1, technique_name: A, phrases: [a\n",        // not YAML
      "- {technique_id: T1, technique_name: A, phrases: []}\n- oops\n",  // no partial map
  };
  for (const char* yaml : cases) {
    SCOPED_TRACE(yaml);
    // The file is called phrases.yml, yet the expected message says attack_map.yaml, so that name
    // is fixed text and not taken from the path.
    velka::Error e = load_error(write(yaml, "phrases.yml"));
    EXPECT_EQ(e.message(), "failed to parse attack_map.yaml");
    // Must be an ASSERT, since the next line indexes the first cause.
    ASSERT_EQ(e.causes().size(), 1u);
    EXPECT_FALSE(e.causes()[0].empty());
  }
}

TEST_F(AttackMap, ShapeErrorsNameTheirPlace) {
  velka::Error e = load_error(write("- {technique_id: T1, technique_name: A,\n   phrases: [a], phrases: [b]}\n"));
  ASSERT_EQ(e.causes().size(), 1u);
  EXPECT_EQ(e.causes()[0], "duplicate key \"phrases\" at line 2, column 18");
}

TEST_F(AttackMap, ReadFailuresCarryThePathAsPassedAndTheSystemError) {
  fs::create_directories(dir / "folder.yaml");
  // The byte e9 would open a three-byte sequence in UTF-8, but a quote follows it, so the text is
  // invalid. This counts as a read failure, not a parse failure.
  velka::test::write_file(dir / "latin1.yaml", "- {technique_id: T1, technique_name: \"caf\xe9\", phrases: []}\n");
  static const struct {
    const char* rel;
    const char* cause;
  } cases[] = {
      {"missing/attack_map.yaml", "No such file or directory (os error 2)"},
      {"folder.yaml", "Is a directory (os error 21)"},
      {"latin1.yaml", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    std::string path = (dir / c.rel).string();
    velka::Error e = load_error(path);
    EXPECT_EQ(e.message(), "failed to read attack map yaml at '" + path + "'");
    // Compares the whole list, so a second cause would fail as well.
    EXPECT_EQ(e.causes(), Strings{c.cause});
  }
  // A relative path stays as written in the message.
  velka::Error rel = load_error("no-such-folder/attack_map.yaml");
  EXPECT_EQ(rel.message(), "failed to read attack map yaml at 'no-such-folder/attack_map.yaml'");
  // An embedded NUL is refused, not read as the shorter path.
  std::string with_nul = write("---\n") + std::string("\0x", 2);
  // The length 2 is passed because a string built from the bare literal would end at the NUL. The
  // part before it names a file that loads, so a path cut short there would give "<loaded>".
  EXPECT_EQ(load_error(with_nul).message(), "failed to read attack map yaml at '" + with_nul + "'");
}

// The tagging lookup prefers the working directory's regular file, then
// whatever exists in the config folder beside the executable.
TEST(TaggingAttackMapLookup, Order) {
  // A want of "name" means the argument comes back as it was passed, still relative, which is also
  // the answer when nothing is found. The flags say what to create before the lookup.
  static const struct {
    const char* name;
    bool cwd_file, cwd_dir, config_file, config_dir, exe_known;
    const char* want;  // "name" or "config"
  } cases[] = {
      {"both files", true, false, true, false, true, "name"},
      {"only config file", false, false, true, false, true, "config"},
      {"cwd directory is passed over", false, true, true, false, true, "config"},
      {"config directory still counts", false, true, false, true, true, "config"},
      {"nothing anywhere", false, false, false, false, true, "name"},
      {"executable folder unknown", false, false, true, false, false, "name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velka::test::TempDir cwd, exe;
    if (c.cwd_file) velka::test::write_file(cwd / "attack_map.yaml", "---\n");
    if (c.cwd_dir) fs::create_directories(cwd / "attack_map.yaml");
    if (c.config_file) velka::test::write_file(exe / "config" / "attack_map.yaml", "---\n");
    if (c.config_dir) fs::create_directories(exe / "config" / "attack_map.yaml");
    // Declared after the two folders, so it is destroyed before them: the process leaves the
    // temporary directory before that is removed.
    WorkingDir in(cwd.path());
    std::optional<fs::path> exe_dir;
    // Left empty, the option stands for an unknown executable folder. The config file still exists
    // in that case, but the lookup has no way to reach it.
    if (c.exe_known) exe_dir = exe.path();
    std::string got = velka::rules::resolve_tagging_attack_map("attack_map.yaml", exe_dir);
    std::string want = std::string(c.want) == "name" ? "attack_map.yaml" : (exe / "config" / "attack_map.yaml").string();
    EXPECT_EQ(got, want);
  }
}

// The shipped map must load, or every start fails.
TEST(ShippedAttackMap, Loads) {
  auto rules = velka::rules::load_attack_map(std::string(VELKA_SOURCE_DIR) + "/config/attack_map.yaml");
  // A lower bound, so entries can be added without changing the test.
  EXPECT_GE(rules.size(), 30u);
  std::set<std::string> ids;
  for (const auto& r : rules) {
    // insert reports false for an id already in the set. The loader accepts duplicates, so this is
    // where they are caught.
    EXPECT_TRUE(ids.insert(r.technique_id).second) << r.technique_id;
    // Prefix test: the id has to begin with T1.
    EXPECT_EQ(r.technique_id.rfind("T1", 0), 0u) << r.technique_id;
    EXPECT_FALSE(r.technique_name.empty()) << r.technique_id;
    EXPECT_GE(r.phrases.size(), 2u) << r.technique_id;
    for (const auto& p : r.phrases) EXPECT_FALSE(p.empty()) << r.technique_id;  // an empty phrase matches everything
  }
}
