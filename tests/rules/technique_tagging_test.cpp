// ATT&CK technique tagging: the body text searched, phrase matching and the
// rows written.
#include "velka-ti/rules/tag_item_techniques.h"

#include <gtest/gtest.h>

#include "tests/store/seeded_db.h"
#include "tests/support/support.h"

namespace velka::test {
namespace {

using rules::TechRule;
using Hits = std::vector<std::pair<std::string, std::string>>;

// "S1. S2. ... Sn." with a marker word in sentence `marked` (1-based).
std::string sentences(int n, int marked) {
  // For example, sentences(2, 2) gives "Sentence 1. Sentence 2 marker. ". Only one sentence
  // carries the marker, so finding it in a scope shows that this very sentence was kept.
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += "Sentence " + std::to_string(i) + (i == marked ? " marker" : "") + ". ";
  }
  return out;
}

TEST(TechniqueScope, CleansTheContentAndKeepsTheBodySentences) {
  // The window holds how many sentences to drop at the start and at the end: {1, 1} turns four
  // sentences into the middle two. Links are dropped only where a word starts with one, so the
  // link after a parenthesis stays. A [[ runs to the next ]], passing over single brackets and
  // further [[, and stays in the text when nothing closes it. In x[[[y]]]z the first ]] closes the
  // span, which leaves one bracket behind.
  static const struct {
    std::string content;
    rules::SentenceWindow window;
    std::string want;
  } cases[] = {
      {"No terminator at all", {5, 5}, "no terminator at all"},
      {"One.  Two!\n\tThree?  four", {5, 5}, "one. two! three? four"},
      {"A. B. C. D.", {1, 1}, "b. c."},
      {"A. B. C.", {2, 1}, "a. b. c."},  // the window would leave nothing: all kept
      {"A. B.", {0, 5}, "a. b."},
      {"See https://x.example/phish HTTP://Y www.z.example (https://kept.example) done.", {5, 5},
       "see (https://kept. example) done."},  // every full stop ends a sentence
      {"a [[b. c]] d [[e]] f", {5, 5}, "a d f"},
      {"a [[b]] c [[ d ]e [[f]]", {5, 5}, "a c"},
      {"a [[b]] c [[ d ]e f", {5, 5}, "a c [[ d ]e f"},
      {"x[[[y]]]z [[]]", {5, 5}, "x]z"},
      {"ÀÉÎ Ω İ", {5, 5}, "àéî ω i\xCC\x87"},
      {"https://only.example www.a", {5, 5}, ""},
      {" \n ", {5, 5}, ""},
      {"...", {0, 0}, ". . ."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules::technique_scope(c.content, c.window), c.want) << c.content;
  }
}

TEST(TechniqueScope, WindowOfFiveAndFive) {
  // Dropping five at each end leaves 12 - 10 = 2 sentences of twelve, the sixth and the seventh.
  // With ten nothing would be left, so the whole text is searched, and even the first and last
  // sentences count.
  static const struct {
    int sentences;
    int marked;
    bool searched;
  } cases[] = {
      {10, 1, true}, {10, 10, true},                  // ten or fewer: the whole text
      {11, 6, true}, {11, 5, false}, {11, 7, false},  // eleven: the sixth only
      {12, 6, true}, {12, 7, true}, {12, 8, false},
  };
  for (const auto& c : cases) {
    std::string scope = rules::technique_scope(sentences(c.sentences, c.marked), {5, 5});
    EXPECT_EQ(scope.find("marker") != std::string::npos, c.searched) << c.sentences << "/" << c.marked;
  }
}

TEST(TechniqueMatching, PhraseRules) {
  // Hyphens and underscores become spaces in the phrase but not in the scope, so Side-Loading
  // finds "side loading" and misses "side-loading". Phrases match inside words, as shell does in
  // webshells. An id is reported once, under the name of its first rule that matches: T4 keeps
  // First name, while T5 takes its second rule because the first finds nothing. An empty phrase
  // matches any scope, a rule without phrases none.
  const std::vector<TechRule> map = {
      {"T1", "Side", {"Side-Loading"}},
      {"T2", "Under", {"task_scheduler"}},
      {"T3", "Inner", {"shell"}},
      {"T4", "First name", {"nothing here", "beacon"}},
      {"T4", "Second name", {"beacon"}},
      {"T5", "Later", {"absent"}},
      {"T5", "Later found", {"cmd"}},
      {"T6", "Empty", {""}},
      {"T7", "None", {}},
  };
  static const struct {
    const char* scope;
    Hits want;
  } cases[] = {
      {"dll side loading", {{"T1", "Side"}, {"T6", "Empty"}}},
      {"dll side-loading and task_scheduler", {{"T6", "Empty"}}},
      {"the task scheduler", {{"T2", "Under"}, {"T6", "Empty"}}},
      {"webshells", {{"T3", "Inner"}, {"T6", "Empty"}}},
      {"beacon via cmd", {{"T4", "First name"}, {"T5", "Later found"}, {"T6", "Empty"}}},
  };
  // The scopes are given in lower case, the form technique_scope returns.
  for (const auto& c : cases) EXPECT_EQ(rules::find_techniques(c.scope, map), c.want) << c.scope;
}

// Each test has its own database and its own map file. The map path goes into every tagging call,
// so a test can rewrite the map between two calls and see the new rules applied.
class TechniqueTagging : public ::testing::Test {
 protected:
  void SetUp() override {
    conn.emplace(open_seeded((dir / "t.db").string()));
    write_map(
        "- technique_id: T1566.001\n  technique_name: Spearphishing Attachment\n"
        "  phrases: [phishing attachment]\n"
        "- technique_id: T1053.005\n  technique_name: Scheduled Task\n  phrases: [scheduled-task]\n");
  }
  void write_map(const std::string& yaml) { write_file(map_path(), yaml); }
  std::string map_path() const { return (dir / "attack_map.yaml").string(); }
  // Passing nullopt stores NULL as the content. The counter gives every item a URL of its own.
  std::int64_t item(const std::optional<std::string>& content) {
    std::int64_t id = insert_item(*conn, {.url = "https://a.example/" + std::to_string(++n)});
    conn->execute("UPDATE items SET content=?1 WHERE id=?2", content, id);
    return id;
  }
  Hits rows(std::int64_t id) {
    db::Statement st = conn->prepare(
        "SELECT technique_id, technique_name FROM item_techniques WHERE item_id=?1 ORDER BY technique_id");
    st.bind(1, id);
    Hits out;
    while (st.step()) out.emplace_back(st.column_text(0), st.column_text(1));
    return out;
  }

  // Declared before the connection and so destroyed after it: the database is closed before its
  // folder goes away.
  TempDir dir;
  std::optional<db::Connection> conn;
  int n = 0;
};

TEST_F(TechniqueTagging, InsertsNewRowsOnlyAndKeepsOldOnes) {
  std::int64_t id = item("A Phishing Attachment dropped a loader. It made a scheduled task.");
  EXPECT_EQ(rules::tag_item_techniques(*conn, id, {5, 5}, map_path()), 2u);
  EXPECT_EQ(rules::tag_item_techniques(*conn, id, {5, 5}, map_path()), 0u);
  write_map("- technique_id: T1566.001\n  technique_name: Renamed\n  phrases: [loader]\n");
  // The new phrase does match "loader", but the item already has T1566.001. The existing row stays
  // as it is, old name included, and counts as nothing inserted.
  EXPECT_EQ(rules::tag_item_techniques(*conn, id, {5, 5}, map_path()), 0u);
  EXPECT_EQ(rows(id), (Hits{{"T1053.005", "Scheduled Task"}, {"T1566.001", "Spearphishing Attachment"}}));
}

TEST_F(TechniqueTagging, NothingToTagIsZeroWithoutWriting) {
  // Four ways to end with zero: an id without an item, NULL content, content that is only a link
  // and so cleans to nothing, and text in which no phrase occurs.
  EXPECT_EQ(rules::tag_item_techniques(*conn, 999, {5, 5}, map_path()), 0u);
  EXPECT_EQ(rules::tag_item_techniques(*conn, item(std::nullopt), {5, 5}, map_path()), 0u);
  EXPECT_EQ(rules::tag_item_techniques(*conn, item("https://phishing.attachment.example"), {5, 5}, map_path()), 0u);
  EXPECT_EQ(rules::tag_item_techniques(*conn, item("Nothing relevant."), {5, 5}, map_path()), 0u);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM item_techniques"), 0);
}

TEST_F(TechniqueTagging, MapErrorsComeFirstAndUnchanged) {
  write_map("- technique_id: [");
  try {
    // Item 999 does not exist and would give a plain zero with a good map. The error therefore
    // shows that the map is loaded before the item matters.
    rules::tag_item_techniques(*conn, 999, {5, 5}, map_path());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "failed to parse attack_map.yaml");
  }
  std::string missing = (dir / "none.yaml").string();
  try {
    rules::tag_item_techniques(*conn, 999, {5, 5}, missing);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "failed to read attack map yaml at '" + missing + "'");
  }
}

TEST_F(TechniqueTagging, FailedInsertRollsBackTheCall) {
  std::int64_t id = item("A phishing attachment and a scheduled task.");
  // The trigger refuses only the scheduled task. T1566.001 stands first in the map, so its row may
  // already be in when the second insert fails, and it has to go as well.
  conn->execute_batch(
      "CREATE TRIGGER no_tasks BEFORE INSERT ON item_techniques WHEN NEW.technique_id='T1053.005' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  try {
    rules::tag_item_techniques(*conn, id, {5, 5}, map_path());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "failed to upsert item_techniques");
    // The message names the failed step and SQLite's own text is among the causes. The assertion
    // guards the access to the first one.
    ASSERT_FALSE(e.causes().empty());
    EXPECT_NE(e.causes()[0].find("refused"), std::string::npos);
  }
  EXPECT_TRUE(rows(id).empty());
  // The connection is usable again: no transaction was left open.
  conn->execute_batch("DROP TRIGGER no_tasks");
  EXPECT_EQ(rules::tag_item_techniques(*conn, id, {5, 5}, map_path()), 2u);
}

}  // namespace
}  // namespace velka::test
