/*
 * Fixes the exact bytes of the compact JSON output: key order, escapes, the handling of invalid
 * UTF-8 and the one-value-per-line format. Most checks compare whole strings, so any change in
 * spacing or escaping shows up; the last one reads the written lines back.
 */
#include "shared/core/json.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace velka::json {
namespace {

using nlohmann::json;

TEST(JsonCompact, MembersInAscendingByteOrderOfKeys) {
  json j;
  // Inserted out of order; upper case sorts before lower case, and a key
  // starting with a non-ASCII byte sorts after every ASCII key.
  j["title"] = "t";
  j["\xC3\xA9t\xC3\xA9"] = "e";
  j["Zeta"] = "z";
  j["content"] = "c";
  j["item_url"] = "u";
  j["item"] = "i";
  j["_x"] = "x";
  // By first byte the order is Z (5A), _ (5F), c, i, t, then C3. "item" precedes "item_url"
  // because a prefix sorts before the longer key.
  EXPECT_EQ(to_compact(j),
            "{\"Zeta\":\"z\",\"_x\":\"x\",\"content\":\"c\",\"item\":\"i\",\"item_url\":\"u\",\"title\":\"t\","
            "\"\xC3\xA9t\xC3\xA9\":\"e\"}");
  EXPECT_EQ(to_compact(json{{"iocs", json::array()}}), "{\"iocs\":[]}");
  EXPECT_EQ(to_compact(json{{"a", {1, 2.5, true, nullptr, json::object()}}}), "{\"a\":[1,2.5,true,null,{}]}");
}

TEST(JsonCompact, StringEscapes) {
  static const struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"http://x/y", "\"http://x/y\""},  // the solidus is not escaped
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
      {"del\x7F", "\"del\x7F\""},
      {"\xE5\xA8\x81\xE8\x83\x81 caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8", "\"\xE5\xA8\x81\xE8\x83\x81 caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8\""},
      {"rule a {\n\tstrings:\r\n}", "\"rule a {\\n\\tstrings:\\r\\n}\""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact(json(c.in)), c.want) << c.in;
}

TEST(JsonCompact, InvalidUtf8IsReplacedNotThrown) {
  // A truncated sequence such as E2 82 gives one U+FFFD, while bytes that cannot belong together
  // give one each. The literals are split before "b" because a hex escape would otherwise swallow
  // it as a digit.
  static const struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"a\x80" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xE2\x82x", "\"\xEF\xBF\xBDx\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact(json(c.in)), c.want) << c.in;
  // Keys too.
  EXPECT_EQ(to_compact(json{{"k\xFF", "v"}}), "{\"k\xEF\xBF\xBD\":\"v\"}");
}

TEST(JsonLines, OneCompactValuePerLine) {
  std::ostringstream out;
  {
    LineWriter w(out);
    w.write(json{{"name", "r1"}, {"content", "line1\nline2"}});
    w.write(json{{"name", "r\xFF"}});
    w.flush();
    // The newline inside "content" is written as an escape, so a raw one appears only at the end
    // of each value. Reading line by line below depends on that.
    EXPECT_EQ(out.str(), "{\"content\":\"line1\\nline2\",\"name\":\"r1\"}\n{\"name\":\"r\xEF\xBF\xBD\"}\n");
  }
  // The written lines parse back to the values.
  std::istringstream in(out.str());
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    json parsed = json::parse(line);
    EXPECT_TRUE(parsed.is_object());
    ++n;
  }
  EXPECT_EQ(n, 2);
}

}  // namespace
}  // namespace velka::json
