/*
 * Checks strict JSON reading at two levels. The first tests push texts through parse_strict,
 * parse_strict_ordered and parse_document and look at the value, the fault message or the recorded
 * places. The record tests read a small three-field record with ReadThing, which serves both
 * reader types. read_record goes through Document alone, while read_record_fast goes through
 * convert_strict with a reader for each document type. The last test asks only that these two
 * paths give the same outcome for the same text.
 */
#include "shared/core/strict_json.h"
#include "shared/core/strict_json_fast.h"

#include <gtest/gtest.h>

#include <string>

namespace velka::json {
namespace {

// What the strict reader accepts and refuses; a refusal must name the fault
// and its place.
TEST(StrictJson, AcceptsOnlyOneWellFormedValue) {
  // The 600 brackets are never closed, so this text is also cut short. Its row passes only if the
  // depth limit of 512 is reported rather than the end of input.
  const std::string deep(600, '[');
  static const struct {
    std::string text;
    const char* fault;  // nullptr: accepted; otherwise a part of the message
  } cases[] = {
      {R"({"a": [1, 2.5, -3e2, true, false, null, "x"]})", nullptr},
      {"{}\n\n \t\r\n", nullptr},  // white space after the value
      {"  7", nullptr},
      {R"("\u00e9\ud83d\ude00")", nullptr},
      {R"({"a": {"x": 1}, "b": {"x": 1}})", nullptr},  // same key in two objects
      {"", "unexpected end of input"},
      {"   ", "unexpected end of input"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"{} x", "line 1, column 4 (byte 3)"},
      {"{}{}", "expected end of input"},
      {"[1, 2", "unexpected end of input"},
      {R"({"a": tru})", "invalid literal"},
      {R"({"a": 1,})", "expected string literal"},
      {"{\n  \"a\": 1,\n  \"a\": 2}", "duplicate key \"a\" at line 3"},
      {R"({"a\u0062": 1, "ab": 2})", "duplicate key \"ab\""},  // escapes resolved first
      {R"({"a": null, "a": null})", "duplicate key"},
      {"{\"a\": \"\xff\"}", "invalid string"},
      {"[01]", "syntax error"},
      {"// c\n{}", "syntax error"},  // no comments
      {deep, "nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    // Cut to 40 bytes so that a failure on the bracket row does not print all 600 of them.
    SCOPED_TRACE(c.text.substr(0, 40));
    if (c.fault == nullptr) {
      EXPECT_NO_THROW(parse_strict(c.text));
      EXPECT_NO_THROW(parse_strict_ordered(c.text));
      continue;
    }
    // Round 0 uses the plain reader and round 1 the ordered one; both must refuse the text with
    // the same message part.
    for (int ordered = 0; ordered < 2; ++ordered) {
      try {
        if (ordered) {
          nlohmann::ordered_json v = parse_strict_ordered(c.text);
        } else {
          nlohmann::json v = parse_strict(c.text);
        }
        // Reached only if nothing was thrown. ADD_FAILURE records the failure without leaving the
        // test, so the other reader and the later rows still run.
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_NE(e.message().find(c.fault), std::string::npos) << e.message();
        // Checked apart from the fault because most rows name no position, yet a refusal must
        // still carry one.
        EXPECT_NE(e.message().find("(byte "), std::string::npos) << e.message();
      }
    }
  }
}

TEST(StrictJson, OrderedDocumentKeepsTheTextOrder) {
  // The keys are deliberately out of alphabetical order at both levels: plain nlohmann::json sorts
  // its keys and would print "a" before "b" and "y" before "z".
  nlohmann::ordered_json v = parse_strict_ordered(R"({"b": 1, "a": {"z": 2, "y": 3}})");
  EXPECT_EQ(v.dump(), R"({"b":1,"a":{"z":2,"y":3}})");
}

TEST(StrictJson, RecordedDuplicatesKeepTheFirstValueAndTheirPlace) {
  ParseOptions opts;
  opts.duplicates = DuplicateKeys::record;
  std::string text = "{\"k\": {\"x\": 1},\n \"k\": [2], \"n\": 3}";
  Document doc = parse_document(text, opts);
  EXPECT_EQ(doc.root()["k"], nlohmann::json::parse(R"({"x": 1})"));
  EXPECT_EQ(doc.duplicate_offset(doc.root(), "k"), 20u);  // just after the second "k"
  EXPECT_EQ(doc.place(20), "line 2, column 5 (byte 20)");
  // A key given once has no duplicate place, which is reported as npos and not as an error.
  EXPECT_EQ(doc.duplicate_offset(doc.root(), "n"), std::string::npos);
  EXPECT_EQ(doc.offset_of(doc.root()), 0u);
  // The offset is that of the value, here its opening brace at byte 6, and not that of the key
  // before it.
  EXPECT_EQ(doc.offset_of(doc.root()["k"]), 6u);
}

struct RecordCase {
  const char* text;
  const char* fault;  // nullptr: read without error
};

// A three-field record: name (required string), note (optional string),
// tags (list of strings); the array form needs at least two elements.
enum class Thing { name, note, tags };
// Must stay in the order of the enumerators of Thing: Thing::tags has the value 2 and
// kThingFields[2] is "tags". The array form follows this order too, so ["a", "n"] gives name "a"
// and note "n".
constexpr std::string_view kThingFields[] = {"name", "note", "tags"};

// A template over reader and document, so that one body states the record's rules for both paths.
// R appears in no parameter and cannot be deduced, so callers have to write
// operator()<Record>(doc).
struct ReadThing {
  template <class R, class D>
  std::string operator()(const D& doc) const {
    // through(Thing::note) makes the array form reach at least to note. With three field names in
    // all, a one-element array is refused with "expected 2 to 3".
    R r(doc, doc.root(), "thing", kThingFields, through(Thing::note));
    std::string out = r.string(Thing::name) + "|" + r.optional_string(Thing::note).value_or("<none>") + "|";
    for (const std::string& t : r.string_list(Thing::tags)) out += t + ",";
    return out;
  }
};

// Recording lets a document with a repeated key parse, so the record reader can decide: a second
// "name" is refused, while a second "c", which is no field, does no harm.
ParseOptions record_options() {
  ParseOptions opts;
  opts.duplicates = DuplicateKeys::record;
  return opts;
}

// The placed reader alone.
std::string read_record(const std::string& text) {
  // Either step may throw Error, the parse for malformed text and the read for a broken field
  // rule; callers handle both alike.
  Document doc = parse_document(text, record_options());
  return ReadThing{}.operator()<Record>(doc);
}

// Through the fast path first, as the packs are read.
std::string read_record_fast(const std::string& text) {
  return convert_strict(
      text, record_options(), [](const FastDocument& d) { return ReadThing{}.operator()<FastRecord>(d); },
      [](const Document& d) { return ReadThing{}.operator()<Record>(d); });
}

// The place given for a repeated field is just after its second key. In {"name": null, "name":
// "a"} that key fills columns 16 to 21, hence column 22.
TEST(StrictJsonRecord, ObjectAndArrayFormsWithTheirRules) {
  static const struct {
    const char* text;
    const char* want;  // the read record, or a part of the error message
  } cases[] = {
      {R"({"name": "a"})", "a|<none>|"},
      {R"({"name": "a", "note": null, "tags": ["x", "y"]})", "a|<none>|x,y,"},
      {R"({"note": "", "name": "a", "other": {"deep": [1, {"b": null}]}})", "a||"},
      {R"({"name": "a", "c": 1, "c": 2})", "a|<none>|"},  // a repeated non-field key is fine
      {R"(["a", "n"])", "a|n|"},
      {R"(["a", null, ["t"]])", "a|<none>|t,"},
      {R"({"Name": "a"})", "missing field \"name\""},
      {R"({"name": null})", "field \"name\" must be a string, found null"},
      {R"({"name": "a", "note": 5})", "field \"note\" must be a string or null, found number"},
      {R"({"name": "a", "tags": null})", "field \"tags\" must be an array, found null"},
      {R"({"name": "a", "tags": ["x", 1]})", "element 1 of field \"tags\" must be a string"},
      {R"({"name": null, "name": "a"})", "field \"name\" given twice (again at line 1, column 22"},
      {R"(["a"])", "array form holds 1 elements, expected 2 to 3"},
      {R"(["a", null, [], 4])", "array form holds 4 elements"},
      {R"("a")", "expected an object or an array, found string"},
      {"\n {\"note\": \"x\"}", "thing at line 2, column 2 (byte 2): missing field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Holds the record or the error message, whichever comes out, so one search serves accepted
    // and refused rows.
    std::string got;
    try {
      got = read_record(c.text);
    } catch (const Error& e) {
      got = e.message();
    }
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
  }
}

// The fast path keeps every rule, and a document it refuses gets the placed
// reader's message unchanged.
TEST(StrictJsonRecord, TheFastPathReadsAndRefusesAsThePlacedReader) {
  // The enclosing object adds a level to the brackets, so the two texts nest 513 and 514 levels
  // deep, just past the 512 that the depth message names.
  const std::string deep = "{\"name\": \"a\", \"x\": " + std::string(512, '[') + std::string(512, ']') + "}";
  const std::string deeper = "{\"name\": \"a\", \"x\": " + std::string(513, '[') + std::string(513, ']') + "}";
  // No expected results stand here, since the placed reader supplies them; a new row needs only
  // its text.
  const std::string cases[] = {
      R"({"name": "a", "note": null, "tags": ["x", "y"]})",
      R"({"note": "", "name": "a", "other": {"deep": [1, {"b": null}]}, "other": 2})",
      R"(["a", null, ["t"]])",
      R"(["a", "n"])",
      R"({"name": null, "name": "a"})",
      R"({"name": "a", "tags": ["x", 1]})",
      R"({"name": "a", "tags": null})",
      R"({"name": "a", "note": 5})",
      R"(["a"])",
      R"(["a", null, [], 4])",
      R"("a")",
      "\xEF\xBB\xBF{\"name\": \"a\"}",
      "{\"name\": \"a\"} x",
      "{\"name\": \"a\"}\n{}",
      "{\"name\": \"\\ud800\"}",
      "{\"name\": \"a\", \"n\": 18446744073709551616}",
      deep,
      deeper,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    // Turns a read into one comparable string. The prefix keeps a refusal from ever equalling a
    // record, and an exception other than Error is not caught, so it fails the test.
    auto outcome = [&](std::string (*read)(const std::string&)) {
      try {
        return read(text);
      } catch (const Error& e) {
        return "error: " + e.message();
      }
    };
    EXPECT_EQ(outcome(read_record_fast), outcome(read_record));
  }
}

}  // namespace
}  // namespace velka::json
