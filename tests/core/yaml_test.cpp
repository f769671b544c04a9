/*
 * Checks the YAML reader's error texts, the tree it builds, and how it splits documents and treats
 * repeated keys. Malformed input is judged by its full message, place included, so a change of
 * wording or of position counting fails here. Repeated keys can be refused while parsing, through
 * the options, or afterwards on a finished tree.
 */
#include "shared/core/yaml.h"

#include <gtest/gtest.h>

#include "shared/core/error.h"

namespace velka::yaml {
namespace {

// Returns the message of the Error, or a marker that no real message equals, so a table can expect
// success too. Any other exception escapes and fails the test.
std::string error_of(std::string_view text, const ParseOptions& options = {}) {
  try {
    parse_all(text, options);
  } catch (const Error& e) {
    return e.message();
  }
  return "<parsed>";
}

// Lines and columns count from 1. In the last row the first bracket stands at column 4, so the
// 513th, one past the limit of 512, stands at 516. An anchor cannot be used inside its own node,
// which keeps the tree free of cycles.
TEST(YamlReader, StrictErrorsNameTheirPlace) {
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      // A sentence after a mapping is not a key without a value.
      {"title: t\ndetection: d\nThis rule finds bad things.\n",
       "while scanning a simple key at line 3, column 1: could not find expected ':' at line 4, column 1"},
      {"a: [x\n", "while parsing a flow sequence at line 1, column 4: did not find expected ',' or ']' at line 2, column 1"},
      {"a:\n\tb: c\n", "while scanning for the next token at line 2, column 1: found character that cannot start "
                       "any token at line 2, column 1"},
      {"a: *nowhere\n", "found undefined alias at line 1, column 4"},
      {"a: &x [*x]\n", "found undefined alias at line 1, column 8"},
      {"ok: \xff\n", "invalid leading UTF-8 octet at line 1, column 5"},
      {"a: " + std::string(600, '['), "flow collections nested deeper than 512 levels at line 1, column 516"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.want) << c.text;
}

TEST(YamlReader, TreeKeepsTextsTagsMarksAndAliases) {
  std::vector<Document> docs = parse_all(
      "--- !rule\n"
      "plain: 007\n"
      "quoted: 'x'\n"
      "tagged: !!str 1\n"
      "empty:\n"
      "tilde: ~\n"
      "seq: &s [a, b]\n"
      "again: *s\n");
  ASSERT_EQ(docs.size(), 1u);
  Node root = docs[0].root();
  ASSERT_TRUE(root.is_mapping());
  EXPECT_EQ(root.tag(), "!rule");
  EXPECT_EQ(root.size(), 7u);
  EXPECT_EQ(root.find("plain")->text(), "007");
  // An untagged plain scalar carries "?" and a quoted one "!", which lets a caller tell 007 from
  // '007'.
  EXPECT_EQ(root.find("plain")->tag(), "?");
  EXPECT_EQ(root.find("quoted")->tag(), "!");
  EXPECT_EQ(root.find("tagged")->tag(), "tag:yaml.org,2002:str");
  EXPECT_TRUE(root.find("empty")->is_null());
  EXPECT_TRUE(root.find("tilde")->is_null());
  EXPECT_FALSE(root.find("quoted")->is_null());
  EXPECT_EQ(root.find("again")->size(), 2u);
  EXPECT_EQ(root.find("again")->element(1).text(), "b");
  EXPECT_EQ(root.key(1).mark().line, 3u);
  // The value starts after the eight characters of "quoted: ", so at column 9.
  EXPECT_EQ(root.value(1).mark().column, 9u);
  EXPECT_FALSE(root.find("missing"));
}

TEST(YamlReader, DocumentsAndDuplicateKeys) {
  EXPECT_TRUE(parse_all("").empty());
  EXPECT_TRUE(parse_all("# only a comment\n").empty());
  // A bare marker opens one document with a null root, while empty or comment-only input has none.
  EXPECT_EQ(parse_all("---\n").size(), 1u);
  EXPECT_TRUE(parse_all("---\n")[0].root().is_null());
  EXPECT_EQ(parse_all("a: 1\n---\nb: 2\n").size(), 2u);
  // The first document alone: what follows it is not read.
  EXPECT_EQ(parse_first("a: 1\n---\nb: [\n")->root().find("a")->text(), "1");
  EXPECT_FALSE(parse_first(""));

  // Kept by default, refused on request at the later key, at any depth.
  EXPECT_EQ(parse_all("a: 1\na: 2\n")[0].root().size(), 2u);
  ParseOptions strict{.reject_duplicate_keys = true};
  EXPECT_EQ(error_of("x:\n  a: 1\n  b: 2\n  a: 3\n", strict), "duplicate key \"a\" at line 4, column 3");
  // Keys are compared within one mapping; two mappings in a sequence may share a key.
  EXPECT_EQ(error_of("[{a: 1}, {a: 2}]\n", strict), "<parsed>");

  // The vector is a temporary, so the document is moved out to outlive this statement.
  Document doc = std::move(parse_all("k: 1\nk: 2\n")[0]);
  try {
    reject_duplicate_keys(doc.root(), "where");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "where: duplicate key \"k\" at line 2, column 1");
  }
}

}  // namespace
}  // namespace velka::yaml
