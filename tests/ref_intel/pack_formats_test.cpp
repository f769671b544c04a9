// What the three pack readers accept and reject.
#include "velka-ti/ref_intel/pack_formats.h"

#include <gtest/gtest.h>

#include "shared/core/error.h"

namespace velka::ref_intel {
namespace {

struct Case {
  const char* text;
  const char* fault;  // nullptr: accepted; otherwise a part of the message
};

// Runs parse on each case of the half-open range and drops its result; just the throw and its
// message count. An exception other than Error escapes and ends the test.
template <class Parse>
void check(const Case* begin, const Case* end, Parse parse) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->text);
    try {
      parse(c->text);
      // Reached only if parse returned, so a case that names a fault fails here.
      EXPECT_EQ(c->fault, nullptr) << "accepted";
    } catch (const Error& e) {
      // Has to be an ASSERT: the next line would otherwise search for a null pointer. It leaves
      // check, so the cases after a wrongly rejected text aren't run.
      ASSERT_NE(c->fault, nullptr) << e.message();
      EXPECT_NE(e.message().find(c->fault), std::string::npos) << e.message();
    }
  }
}

TEST(ActorPackFormat, AcceptsAndRejects) {
  // Positions point at the start of the enclosing element, not at the bad field. In the "active":
  // "true" case, 30 bytes precede the actor's brace, hence byte 30 counted from 0 and column 31
  // counted from 1. Indexes count from 0 as well, so "element 1" is the null after "a". Field
  // names are case-sensitive: "Canonical_name" is passed over as unknown, and the required name is
  // then missing. Confidence is text, so "80" passes and 80 doesn't.
  static const Case cases[] = {
      {R"({"pack_name": "p", "actors": []})", nullptr},
      {R"(["p", []])", nullptr},
      {"{\"pack_name\": \"p\", \"actors\": []}\n\n", nullptr},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "active": null, "confidence": "80"}]})", nullptr},
      {R"({"pack_name": "p", "actors": [["m", "A", null, null, null, null, null, null, null, null]]})", nullptr},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "notes": {"a": [1, {"b": null}]}}]})", nullptr},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "techniques": [["T1", "n", null, null, null]]}]})",
       nullptr},
      {"{}", "missing field \"pack_name\""},
      {R"({"actors": []})", "missing field \"pack_name\""},
      {R"({"pack_name": "p"})", "missing field \"actors\""},
      {R"({"pack_name": "p", "actors": null})", "\"actors\" must be an array"},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "active": "true"}]})",
       "pack.actors[0] at line 1, column 31 (byte 30): field \"active\" must be true, false or null, found string"},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "active": 1}]})", "\"active\""},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "confidence": 80}]})", "\"confidence\""},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "sectors": [{"sector_name": "s", "confidence": 8}]}]})",
       "actors[0].sectors[0]"},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "malware": [{"family_name": "m", "confidence": 8}]}]})",
       "actors[0].malware[0]"},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "aliases": null}]})", "\"aliases\""},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "aliases": ["a", null]}]})", "element 1"},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "techniques": [{"technique_name": "n"}]}]})",
       "missing field \"technique_id\""},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "techniques": [{"technique_id": "T", "technique_name": null}]}]})",
       "\"technique_name\" must be a string"},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "techniques": [["T1", "n", null, null]]}]})",
       "array form holds 4 elements, expected 5"},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "mitre_id": null, "mitre_id": "x"}]})",
       "\"mitre_id\" given twice"},
      {R"({"pack_name": "p", "actors": [{"Canonical_name": "A"}]})", "missing field \"canonical_name\""},
      {R"({"pack_name": "p", "actors": [["m", "A", null, null, null, null, null, null, null]]})",
       "array form holds 9 elements, expected 10 to 14"},
      {R"({"pack_name": "p", "actors": [{"canonical_name": "A", "notes": {"a": [1,]}}]})", "syntax error"},
      {R"({"pack_name": "p", "actors": []} {})", "expected end of input"},
      {R"({"pack_name": "p", "actors": ["A"]})", "expected an object or an array, found string"},
      {"\xEF\xBB\xBF{\"pack_name\": \"p\", \"actors\": []}", "byte-order mark"},
      {"", "unexpected end of input"},
  };
  // The lambda discards the returned pack, so the table tests acceptance alone; the next test
  // looks at parsed values.
  check(std::begin(cases), std::end(cases), [](const char* t) { parse_actor_pack(t); });
}

TEST(ActorPackFormat, MinimalActorHasNoValuesAndEmptyLists) {
  // The unknown field "x" may appear twice, while a repeated known field such as "mitre_id" is an
  // error in the table above.
  ActorPack p = parse_actor_pack(
      R"({"pack_name": "p", "x": 1, "x": 2, "actors": [{"canonical_name": " A ", "description": "",
          "techniques": [{"technique_id": "T1"}]}]})");
  ASSERT_EQ(p.actors.size(), 1u);
  const ActorJson& a = p.actors[0];
  // The parser keeps the spaces around the name; it doesn't trim.
  EXPECT_EQ(a.canonical_name, " A ");
  // A description given as "" stays apart from one that is left out, which has no value.
  EXPECT_EQ(a.description, std::optional<std::string>(""));
  EXPECT_FALSE(a.mitre_id || a.short_name || a.active || a.confidence);
  EXPECT_TRUE(a.aliases.empty() && a.malware.empty() && a.sectors.empty());
  ASSERT_EQ(a.techniques.size(), 1u);
  // Leaving the name out gives an empty string, yet an explicit null is rejected in the table
  // above.
  EXPECT_EQ(a.techniques[0].technique_name, "");
}

TEST(MitreBaselineFormat, AcceptsAndRejects) {
  // All three lists are optional, so {} and [] both pass, and the outer array form takes up to
  // three lists by position. A technique must have its name here, unlike in an actor pack. Rows in
  // array form have a fixed length: an actor_techniques row needs exactly 5 elements, so 4 and 6
  // both fail. In the missing-name case 16 bytes precede the technique's brace, which gives byte
  // 16 and column 17.
  static const Case cases[] = {
      {"{}", nullptr},
      {"[]", nullptr},
      {R"([[{"technique_id": "T1", "technique_name": "n"}]])", nullptr},
      {R"({"comment": {"a": 1}, "actor_techniques": [["A", "T1", null, null, null]]})", nullptr},
      {R"({"actor_technique_procedures": [["A", "T1", "p", null, null, null, null, null]]})", nullptr},
      {R"({"techniques": [{"technique_id": "T1", "technique_name": "n", "tactic": ""}]})", nullptr},
      {R"({"techniques": null})", "\"techniques\" must be an array"},
      {R"({"techniques": [{"technique_id": "T1"}]})", "techniques[0] at line 1, column 17 (byte 16): missing field \"technique_name\""},
      {R"({"techniques": [{"technique_id": "T1", "technique_id": "T1", "technique_name": "n"}]})", "given twice"},
      {R"({"actor_techniques": [{"actor_name": "A", "technique_id": "T1", "prevalence": 3}]})", "\"prevalence\""},
      {R"({"actor_techniques": [["A", "T1", null, null]]})", "array form holds 4 elements"},
      {R"({"actor_techniques": [["A", "T1", null, null, null, null]]})", "array form holds 6 elements"},
      {R"({"actor_technique_procedures": [{"actor_name": "A", "technique_id": "T1"}]})", "\"procedure_text\""},
      {R"([[], [], [], []])", "array form holds 4 elements, expected 0 to 3"},
      {R"({} [])", "expected end of input"},
      {"null", "expected an object or an array, found null"},
  };
  check(std::begin(cases), std::end(cases), [](const char* t) { parse_mitre_baseline(t); });
}

TEST(MalwarePackFormat, AcceptsAndRejects) {
  // The top level has to be an array, and each family is an object or an array of 1 to 4 elements
  // with the name first. Trailing input fails in two ways: a stray word such as x is a syntax
  // error, while a second well-formed value, as in the tables above, gives "expected end of
  // input".
  static const Case cases[] = {
      {"[]", nullptr},
      {R"([{"name": "E", "aliases": ["H"], "malware_type": null, "source_pack": "s", "x": [1]}])", nullptr},
      {R"([["E"], ["F", [], "t"], ["G", ["g"], null, null]])", nullptr},
      {R"({"name": "E"})", "expected an array of families"},
      {R"([{"aliases": []}])", "[0] at line 1, column 2 (byte 1): missing field \"name\""},
      {R"([{"name": null}])", "\"name\" must be a string"},
      {R"([{"name": "E", "aliases": null}])", "\"aliases\" must be an array"},
      {R"([{"name": "E", "malware_type": 1}])", "\"malware_type\""},
      {R"([[]])", "array form holds 0 elements, expected 1 to 4"},
      {R"([["E", [], null, null, null]])", "array form holds 5 elements"},
      {R"([{"name": "E", "name": "F"}])", "given twice"},
      {"\xEF\xBB\xBF[]", "byte-order mark"},
      {"[] x", "syntax error"},
  };
  // Only the name is required, so the shortest accepted family is ["E"].
  check(std::begin(cases), std::end(cases), [](const char* t) { parse_malware_pack(t); });
}

}  // namespace
}  // namespace velka::ref_intel
