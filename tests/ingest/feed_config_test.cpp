/*
 * Pins how the velka::ingest functions parse feed and source YAML, normalize hosts and confidence
 * words, search for a sources file and clean a feed list. Several tests walk a static table of
 * inputs and wanted results, and one helper turns a thrown velka::Error into its message so that
 * failures are compared as text. The search tests write each good file with a telling publisher,
 * so the loaded table shows which candidate was read. The last test runs the same functions over
 * the repository's own config folder.
 */
#include "velka-ti/ingest/feed_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "shared/core/error.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using velka::ingest::CleanedFeeds;
using velka::ingest::SourceMeta;
using velka::ingest::SourceMetaMap;

namespace {

using Strings = std::vector<std::string>;
using Opt = std::optional<std::string>;

// A temp folder whose files are written by relative name.
struct TempDir {
  velka::test::TempDir dir;
  const fs::path& path = dir.path();
  // Gives back the full path for use in calls and expected messages. Tests write
  // config/sources.yaml without creating config first, so they rely on write_file making missing
  // parent folders.
  fs::path write(const std::string& rel, const std::string& content) const {
    velka::test::write_file(dir / rel, content);
    return dir / rel;
  }
};

// Catches velka::Error only; another exception type passes through and fails the test, so the type
// that callers see is checked too.
std::string parse_error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const velka::Error& e) {
    return e.message();
  }
  // A visible marker: when the input was accepted, the substring checks fail and print it.
  return "<no error>";
}

}  // namespace

// An empty sequence is a valid list, but a bare "feeds:" is null and is refused, as is a null
// item. Unknown keys such as extra are ignored, while a repeated feeds key is an error and not a
// case of the last one winning.
TEST(ParseFeedsYaml, Shapes) {
  static const struct {
    const char* yaml;
    Strings want;
    const char* error;  // substring of the message, or nullptr when it parses
  } cases[] = {
      {"feeds:\n  - https://a.example/rss\n  - http://b.example/atom\n",
       {"https://a.example/rss", "http://b.example/atom"}, nullptr},
      {"feeds: []\nextra: {x: 1}\n", {}, nullptr},
      // Texts are kept exactly as written: no trimming, no URL check.
      {"feeds:\n  - ' https://a.example/ '\n  - not a url\n  - 123\n", {" https://a.example/ ", "not a url", "123"},
       nullptr},
      {"other: 1\n", {}, "missing field \"feeds\""},
      {"- https://a.example/\n", {}, "root must be a mapping"},
      {"", {}, "root must be a mapping"},
      {"feeds: https://a.example/\n", {}, "must be a sequence"},
      {"feeds:\n", {}, "must be a sequence"},
      {"feeds:\n  - [a]\n", {}, "must be a URL text"},
      {"feeds:\n  -\n", {}, "must be a URL text"},
      {"feeds: [a]\nfeeds: [b]\n", {}, "duplicate key \"feeds\""},
      {"feeds: [a\n", {}, "did not find expected ',' or ']' at line 2, column 1"},
      // Strict YAML: a plain line without ":" after a mapping entry.
      {"feeds: []\nJust a sentence.\n", {}, "could not find expected ':' at line 3, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    if (c.error) {
      // The parse in the streamed part runs only when the check fails, as gtest evaluates the
      // message just then.
      EXPECT_NE(parse_error([&] { velka::ingest::parse_feeds_yaml(c.yaml); }).find(c.error), std::string::npos)
          << parse_error([&] { velka::ingest::parse_feeds_yaml(c.yaml); });
    } else {
      EXPECT_EQ(velka::ingest::parse_feeds_yaml(c.yaml).feeds, c.want);
    }
  }
}

TEST(ParseSourcesYaml, FieldsNullsAndRepeatedHosts) {
  auto s = velka::ingest::parse_sources_yaml(
      "meta:\n"
      "  a.example: {publisher: A Labs}\n"
      "  b.example:\n"
      "    publisher: B\n"
      "    country: ~\n"
      "    confidence:\n"
      "    colour: blue\n"
      "  c.example: {publisher: Old, confidence: '  HIGH '}\n"
      "  c.example: {publisher: New}\n"
      "  d.example:\n"
      "  e.example: {country: 42}\n"
      "other: [1, 2]\n");
  // Six entries with c.example twice make five hosts. The size must be settled first: operator[]
  // would add an empty entry for a missing host, and the nullopt checks below would then pass.
  ASSERT_EQ(s.meta.size(), 5u);
  EXPECT_EQ(s.meta["a.example"].publisher, Opt("A Labs"));
  EXPECT_EQ(s.meta["a.example"].country, std::nullopt);
  EXPECT_EQ(s.meta["a.example"].confidence, std::nullopt);
  // "~" and a key with no value are both YAML null and read as an absent field, not as a text.
  EXPECT_EQ(s.meta["b.example"].country, std::nullopt);
  EXPECT_EQ(s.meta["b.example"].confidence, std::nullopt);
  // The later entry of a repeated host replaces the earlier one whole.
  EXPECT_EQ(s.meta["c.example"].publisher, Opt("New"));
  EXPECT_EQ(s.meta["c.example"].confidence, std::nullopt);
  EXPECT_FALSE(s.meta["d.example"].publisher);
  EXPECT_EQ(s.meta["e.example"].country, Opt("42"));
}

TEST(ParseSourcesYaml, RawConfidenceKept) {
  auto s = velka::ingest::parse_sources_yaml("meta:\n  WWW.X.example: {confidence: '  HIGH '}\n");
  EXPECT_EQ(s.meta.at("WWW.X.example").confidence, Opt("  HIGH "));
}

// Repeated hosts are accepted, but a field repeated within one host is an error, as is a second
// meta key. The last row also shows that positions count from one: the unclosed "{" is the seventh
// character of its line.
TEST(ParseSourcesYaml, Errors) {
  static const struct {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"other: 1\n", "missing field \"meta\""},
      {"meta: [a.example]\n", "must be a mapping"},
      {"meta:\n", "must be a mapping"},
      {"- meta\n", "root must be a mapping"},
      {"meta: {}\nmeta: {}\n", "duplicate key \"meta\""},
      {"meta:\n  a.example: {publisher: A, publisher: B}\n", "duplicate key \"publisher\""},
      {"meta:\n  a.example: {publisher: [A]}\n", "\"publisher\" must be a text"},
      {"meta:\n  a.example: just text\n", "must be a mapping"},
      {"meta:\n  ? [a]\n  : {publisher: A}\n", "host key must be a text"},
      {"meta: {a: {publisher: A}\n", "while parsing a flow mapping at line 1, column 7"},
  };
  for (const auto& c : cases) {
    std::string msg = parse_error([&] { velka::ingest::parse_sources_yaml(c.yaml); });
    EXPECT_NE(msg.find(c.error), std::string::npos) << c.yaml << " -> " << msg;
  }
}

TEST(NormalizeHost, LowersThenStripsEveryLeadingWww) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"Example.COM", "example.com"},
      {"WWW.Example.com", "example.com"},
      {"www.www.a.example", "a.example"},
      {"WwW.wWw.a.example", "a.example"},
      {"www.", ""},
      {"", ""},
      {"wwwx.example", "wwwx.example"},
      {"a.www.example", "a.www.example"},
      // White space at both ends is trimmed first; nothing else is removed.
      {" www.a.example", "a.example"},
      {"\u00A0WWW.B.example\t\n", "b.example"},
      {"a .example", "a .example"},
      {"a.example:8443", "a.example:8443"},
      {"a.example.", "a.example."},
      {"ÄB.example", "Äb.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(velka::ingest::normalize_host(c.in), c.want) << c.in;
}

// The word is trimmed, Unicode spaces such as U+3000 included, and compared as a whole without
// regard to case: "hi" and "high" give High, "lo" and "low" give Low. Other texts, such as
// "higher" or "h i", fall back to Medium instead of raising an error.
TEST(NormalizeConfidence, Words) {
  static const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"High", "High"}, {" HIGH\t", "High"}, {"hi", "High"},   {"HI", "High"},
      {"\u00A0high\u3000", "High"},                            {"lo", "Low"},
      {"Lo", "Low"},    {" LOW\n", "Low"},   {"medium", "Medium"}, {"", "Medium"},
      {"   ", "Medium"}, {"higher", "Medium"}, {"h i", "Medium"}, {"hígh", "Medium"},
  };
  for (const auto& c : cases) EXPECT_EQ(velka::ingest::normalize_confidence(c.in), c.want) << c.in;
}

TEST(NormalizeSourceMeta, KeysAndConfidence) {
  SourceMetaMap raw;
  raw["WWW.A.Example"] = SourceMeta{Opt("A"), Opt("DE"), Opt(" HIGH ")};
  raw["b.example"] = SourceMeta{Opt(" B "), std::nullopt, std::nullopt};
  raw["www.www.c.example"] = SourceMeta{std::nullopt, std::nullopt, Opt("whatever")};
  SourceMetaMap norm = velka::ingest::normalize_source_meta(raw);
  ASSERT_EQ(norm.size(), 3u);
  EXPECT_EQ(norm.at("a.example").publisher, Opt("A"));
  EXPECT_EQ(norm.at("a.example").country, Opt("DE"));
  EXPECT_EQ(norm.at("a.example").confidence, Opt("High"));
  EXPECT_EQ(norm.at("b.example").publisher, Opt(" B "));  // publisher untouched
  EXPECT_EQ(norm.at("b.example").confidence, std::nullopt);  // absent stays absent
  EXPECT_EQ(norm.at("c.example").confidence, Opt("Medium"));
}

// Both keys normalize to a.example. Which entry survives is left open, so callers must not count
// on either.
TEST(NormalizeSourceMeta, KeysThatCollideLeaveOneEntry) {
  SourceMetaMap raw;
  raw["A.example"] = SourceMeta{Opt("first"), std::nullopt, std::nullopt};
  raw["www.a.example"] = SourceMeta{Opt("second"), std::nullopt, std::nullopt};
  SourceMetaMap norm = velka::ingest::normalize_source_meta(raw);
  ASSERT_EQ(norm.size(), 1u);
  std::string p = *norm.at("a.example").publisher;
  EXPECT_TRUE(p == "first" || p == "second");
}

// Candidate order and messages of the start-up search for a sources file.
class LoadSourcesMeta : public ::testing::Test {
 protected:
  TempDir dir;
  std::ostringstream err;
  static std::string file_for(const char* publisher) {
    return std::string("meta:\n  x.example: {publisher: ") + publisher + "}\n";
  }
  std::string publisher_of(const SourceMetaMap& m) {
    return m.count("x.example") ? m.at("x.example").publisher.value_or("?") : "<none>";
  }
};

// The configured path goes first, then config/sources.yaml, config/sources.yml, sources.yaml and
// sources.yml. From the fifth row on, each row drops the winner of the row before. The second row
// has the file "given" on disk without passing its path, so it must not be picked up.
TEST_F(LoadSourcesMeta, CandidateOrder) {
  static const struct {
    Strings files;  // relative to the executable folder; "given" is the configured path
    bool pass_given;
    const char* want;
  } cases[] = {
      {{"given", "config/sources.yaml"}, true, "given"},
      {{"given", "config/sources.yaml"}, false, "config/sources.yaml"},
      {{"config/sources.yaml"}, true, "config/sources.yaml"},  // given path missing
      {{"config/sources.yaml", "config/sources.yml", "sources.yaml", "sources.yml"}, false, "config/sources.yaml"},
      {{"config/sources.yml", "sources.yaml", "sources.yml"}, false, "config/sources.yml"},
      {{"sources.yaml", "sources.yml"}, false, "sources.yaml"},
      {{"sources.yml"}, false, "sources.yml"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each row, since a file left from an earlier row could win the search.
    TempDir exe;
    for (const auto& f : c.files) exe.write(f, file_for(f.c_str()));
    std::ostringstream out;
    std::string given = c.pass_given ? (exe.path / "given").string() : "";
    SourceMetaMap m = velka::ingest::load_sources_meta(given, exe.path, out);
    EXPECT_EQ(publisher_of(m), c.want) << c.files.size() << " files, given=" << c.pass_given;
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(LoadSourcesMeta, ParseErrorIsReportedAndSearchGoesOn) {
  fs::path bad = dir.write("config/sources.yaml", "meta: [\n");
  dir.write("sources.yml", file_for("fallback"));
  SourceMetaMap m = velka::ingest::load_sources_meta("", dir.path, err);
  EXPECT_EQ(publisher_of(m), "fallback");
  std::string prefix = "[sources] parse error in " + bad.string() + ": ";
  const std::string text = err.str();
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  // One newline means one message and no closing warning, as a usable file was found.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(LoadSourcesMeta, UnreadableCandidatesAreSkippedSilently) {
  // Also creates config, which is passed below as the configured path, so the first three
  // candidates in the order all fail to read as text.
  fs::create_directories(dir.path / "config" / "sources.yaml");  // a directory
  dir.write("config/sources.yml", "meta:\n  x.example: {publisher: \"\xff\xfe\"}\n");  // not UTF-8
  dir.write("sources.yaml", file_for("third"));
  SourceMetaMap m = velka::ingest::load_sources_meta((dir.path / "config").string(), dir.path, err);
  EXPECT_EQ(publisher_of(m), "third");
  EXPECT_EQ(err.str(), "");
}

TEST_F(LoadSourcesMeta, NothingUsableGivesEmptyTableAndOneWarning) {
  dir.write("given.yaml", "- not a mapping\n");
  dir.write("sources.yaml", "meta: {a: {publisher: A, publisher: B}}\n");
  SourceMetaMap m = velka::ingest::load_sources_meta((dir.path / "given.yaml").string(), dir.path, err);
  EXPECT_TRUE(m.empty());
  std::string text = err.str();
  EXPECT_NE(text.find("[sources] parse error in " + (dir.path / "given.yaml").string() + ": "), std::string::npos);
  EXPECT_NE(text.find("[sources] parse error in " + (dir.path / "sources.yaml").string() + ": "), std::string::npos);
  const std::string last = "[sources] no sources.yaml found or all failed to parse; using empty meta\n";
  // The sizes are unsigned: with a shorter text the subtraction below would wrap and substr would
  // throw.
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // Two parse errors and the closing warning; the missing candidates add no line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

// The texts and numbers are those of Linux, where ENOENT is 2 and EISDIR is 21.
TEST(FeedFiles, ReadErrorsCarryTheSystemMessage) {
  TempDir dir;
  EXPECT_EQ(parse_error([&] { velka::ingest::load_feeds_file(dir.path / "none.yaml"); }),
            "No such file or directory (os error 2)");
  EXPECT_EQ(parse_error([&] { velka::ingest::load_feeds_file(dir.path); }), "Is a directory (os error 21)");
  fs::path ok = dir.write("feeds.yaml", "feeds: [https://a.example/rss]\n");
  EXPECT_EQ(velka::ingest::load_feeds_file(ok).feeds, Strings{"https://a.example/rss"});
}

TEST(FeedFiles, IngestSourcesReadingFallsBackSilently) {
  TempDir dir;
  EXPECT_TRUE(velka::ingest::load_sources_file_raw(dir.path / "none.yaml").empty());
  EXPECT_TRUE(velka::ingest::load_sources_file_raw(dir.write("bad.yaml", "meta: [")).empty());
  auto m = velka::ingest::load_sources_file_raw(dir.write("s.yaml", "meta: {www.A.example: {publisher: A}}"));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m.count("www.A.example"));  // raw: key as written
}

// Equality is by bytes, so host case and a missing slash make a new entry: six inputs leave four,
// in order of first appearance.
TEST(DropExactDuplicates, KeepsFirstByteIdenticalOccurrence) {
  Strings in = {"https://a.example/", "https://b.example/", "https://a.example/", "https://A.example/",
                "https://a.example", "https://a.example/"};
  EXPECT_EQ(velka::ingest::drop_exact_duplicates(in),
            (Strings{"https://a.example/", "https://b.example/", "https://A.example/", "https://a.example"}));
}

// Pass 1 moves repeated texts to exact; pass 2 compares host, without case, plus path and ignores
// scheme, port, query and fragment. For x, x, x?y the second x goes to exact and x?y to host_path,
// so a dropped entry is listed once. Texts that do not parse as a URL take part in pass 1 only,
// which keeps both a.example/feed and a.example/feed?x.
TEST(CleanFeedList, ExactAndHostPathDuplicates) {
  static const struct {
    const char* name;
    Strings in;
    Strings kept, exact, host_path;
  } cases[] = {
      {"scheme differs", {"http://a.example/feed", "https://a.example/feed"}, {"http://a.example/feed"}, {},
       {"https://a.example/feed"}},
      {"host case differs", {"https://a.example/feed", "https://A.EXAMPLE/feed"}, {"https://a.example/feed"}, {},
       {"https://A.EXAMPLE/feed"}},
      {"query, fragment and port differ",
       {"https://a.example/feed", "https://a.example/feed?page=2", "https://a.example:8443/feed#x"},
       {"https://a.example/feed"}, {}, {"https://a.example/feed?page=2", "https://a.example:8443/feed#x"}},
      {"path case and trailing slash count",
       {"https://a.example/feed", "https://a.example/Feed", "https://a.example/feed/"},
       {"https://a.example/feed", "https://a.example/Feed", "https://a.example/feed/"}, {}, {}},
      {"root path", {"https://a.example", "https://a.example/"}, {"https://a.example"}, {}, {"https://a.example/"}},
      {"same text twice is exact only",
       {"https://a.example/x", "https://a.example/x", "https://a.example/x?y"}, {"https://a.example/x"},
       {"https://a.example/x"}, {"https://a.example/x?y"}},
      {"not a URL survives pass 2",
       {"not a url", "a.example/feed", "not a url", "a.example/feed?x"},
       {"not a url", "a.example/feed", "a.example/feed?x"}, {"not a url"}, {}},
      {"no host: key is the path", {"file:///srv/feed.xml", "file:///srv/feed.xml?v=2"}, {"file:///srv/feed.xml"}, {},
       {"file:///srv/feed.xml?v=2"}},
      {"empty list", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CleanedFeeds out = velka::ingest::clean_feed_list(c.in);
    EXPECT_EQ(out.kept, c.kept);
    EXPECT_EQ(out.exact_duplicates, c.exact);
    EXPECT_EQ(out.host_path_duplicates, c.host_path);
  }
}

// The loaded figure is the number of kept feeds, three here, not the six that came in.
TEST(FeedCleanReport, Lines) {
  CleanedFeeds both{{"k1", "k2", "k3"}, {"e1", "e2"}, {"h1"}};
  std::ostringstream out;
  velka::ingest::write_feed_clean_report(out, both);
  EXPECT_EQ(out.str(),
            "[feeds] loaded: 3 unique | dropped exact dupes: 2 | dropped host/path dupes: 1\n"
            "[feeds] exact duplicates removed:\n  - e1\n  - e2\n"
            "[feeds] host/path duplicates removed:\n  - h1\n");

  // With no duplicates the two removal sections are left out, headings included; the count line is
  // still written.
  CleanedFeeds none{{}, {}, {}};
  std::ostringstream quiet;
  velka::ingest::write_feed_clean_report(quiet, none);
  EXPECT_EQ(quiet.str(), "[feeds] loaded: 0 unique | dropped exact dupes: 0 | dropped host/path dupes: 0\n");
}

// The shipped configuration must load, or every start fails.
TEST(ShippedConfig, FeedsAndSourcesLoad) {
  const fs::path config = fs::path(VELKA_SOURCE_DIR) / "config";
  auto feeds = velka::ingest::load_feeds_file(config / "feeds.yaml").feeds;
  EXPECT_FALSE(feeds.empty());
  CleanedFeeds cleaned = velka::ingest::clean_feed_list(feeds);
  // Cleaning must change nothing, so the shipped list may hold no duplicate of either kind.
  EXPECT_EQ(cleaned.kept, feeds);

  std::ostringstream err;
  // The made-up executable folder offers no candidates, so a broken shipped file cannot be hidden
  // by a fallback.
  SourceMetaMap meta = velka::ingest::load_sources_meta((config / "sources.yaml").string(), "/nonexistent", err);
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(meta.empty());
  for (const auto& [host, m] : meta) {
    // The `ingest` command looks hosts up in the raw table, so keys must
    // already be in key form.
    EXPECT_EQ(velka::ingest::normalize_host(host), host);
    EXPECT_TRUE(m.publisher) << host;
    // A confidence must be absent or already in its normal form: "hi" would normalize to High and
    // no longer equal itself.
    EXPECT_EQ(velka::ingest::normalize_confidence(m.confidence.value_or("")), m.confidence.value_or("Medium")) << host;
  }
}
