// The command line of velka-ti: parse_cli against string vectors, with the
// output streams captured.
#include "velka-ti/cli/cli_parse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "velka-ti/cli/arg_values.h"
#include "velka-ti/cli/grammar.h"

namespace velka::cli {
namespace {

using Args = std::vector<std::string>;

// What one parse leaves behind: the result, which holds either a Cli or a ParseExit, and the text
// written to the two streams.
struct Outcome {
  ParseResult result;
  std::string out;
  std::string err;

  // Gives -1 when the words parsed into a Cli, so a test that expects exit status 0 or 2 fails
  // instead of throwing on the wrong alternative.
  int status() const { return std::holds_alternative<ParseExit>(result) ? std::get<ParseExit>(result).status : -1; }
};

Outcome run(const Args& args) {
  std::ostringstream out, err;
  // Kept as a separate statement so that the parse has finished writing before the streams are
  // read.
  ParseResult r = parse_cli(args, out, err);
  return Outcome{std::move(r), out.str(), err.str()};
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable changes, because the pointer from getenv may not
    // survive a setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null `value` removes the variable, which is different from setting it to an empty text.
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Runs at the end of the scope even when an ASSERT returns early, so a failing test does not
  // pass its environment on to later ones.
  ~ScopedEnv() {
    // An old value that was empty is put back as empty; a variable that was not set is removed
    // again.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // The pointer is kept, not the text, so the name must outlive the object; the string literals
  // used here do.
  const char* name_;
  std::optional<std::string> old_;
};

// Shows the words of a failed case. The brackets make empty words and blanks visible: list,
// --limit and an empty word give "[list] [--limit] [] ".
std::string joined(const Args& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "] ";
  return s;
}

// The record with the global defaults around `command`.
Cli with_globals(Command command) { return Cli{"ti.db", std::move(command), "feeds.yaml", "sources.yaml", 6, 30}; }

// Checks a command line that must be accepted: the whole record is compared, so a value that lands
// in the wrong field fails too.
void expect_parses(const Args& args, const Cli& want) {
  const Outcome o = run(args);
  // ASSERT, not EXPECT: std::get on the next line would throw if the result were a ParseExit. The
  // parser's own message is shown to explain the refusal.
  ASSERT_TRUE(std::holds_alternative<Cli>(o.result)) << joined(args) << "\n" << o.err;
  EXPECT_EQ(std::get<Cli>(o.result), want) << joined(args);
  // A successful parse is silent on both streams.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
}

// Checks a command line that must be refused. `mention` is the part of the message that names the
// culprit, so an error about some other argument does not pass.
void expect_usage_error(const Args& args, const std::string& mention) {
  const Outcome o = run(args);
  EXPECT_EQ(o.status(), 2) << joined(args);
  EXPECT_EQ(o.out, "") << joined(args);
  EXPECT_NE(o.err.find(mention), std::string::npos) << joined(args) << "\n" << o.err;
  // Whatever the error, the message also carries the usage line and points to --help.
  EXPECT_NE(o.err.find("Usage: velka-ti"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
}

// ---- the 35 subcommands: order, about texts, help ----

struct SubcommandCase {
  // One row per subcommand: its name, the words that make it parse and its one-line description.
  const char* name;
  Args required;  // the least the subcommand needs to parse
  const char* about;
};

// The rows stand in the order of command_table(), and the tests below compare by position. A new
// subcommand needs its row at the same place in both tables.
const SubcommandCase kSubcommands[] = {
    {"ingest", {}, "Ingest feeds"},
    {"list", {}, "List items (table) ordered by earliest publish time"},
    {"retain", {}, "Apply retention: mark >7d as junk, delete >30d (junk IOCs do not get encriched)"},
    {"export", {}, "Export items to CSV for Excel"},
    {"export-iocs", {}, "Export extracted IOCs to CSV"},
    {"stats", {}, "Show high-level stats (last N days)"},
    {"ingest-twitter", {},
     "Ingest recent tweets for hashtags and accounts (requires X/Twitter API Bearer) (Under Construction)"},
    {"ingest-twitter-users", {}, "Ingest recent tweets for specific users (user timeline API) (Under Construction)"},
    {"add-tag", {"--item-url", "u", "--name", "n"}, "Add a tag to an item"},
    {"list-tags", {"--item-url", "u"}, "List tags for an item"},
    {"find-by-tag", {"--name", "n"}, "Find items by tag (last N days)"},
    {"add-artifact", {"--item-url", "u", "--kind", "k"}, "Attach an artifact (rule/playbook) to an item"},
    {"list-artifacts", {"--item-url", "u"}, "List artifacts for an item"},
    {"export-artifacts", {"--kind", "k"}, "Export all artifacts of a kind (optionally last N days) to a file"},
    {"auto-export", {}, "Ingest, then export articles + IOCs; optionally push IOCs to a webhook (JSON)"},
    {"ingest-single-feed", {"http://f"}, "Ingest Single Feed"},
    {"ingest-single", {"http://s"}, "Ingest a Single URL"},
    {"ioc-add", {"1.2.3.4"}, "Add a single IOC manually (defanged or normal)"},
    {"ioc-import", {"iocs.txt"}, "Import IOCs from a text file (one per line, or value,type)"},
    {"ingest-yesterday-only", {}, "Ingest past 24 hours sources from feeds"},
    {"ingest-other", {"--dir", "d", "--kind", "k"}, "Ingest other kinds of Rules as text"},
    {"extract-iocs-from-rules", {}, "IOC Extraction from Rules (under construction)"},
    {"enrich-iocs", {}, "IOC Enrichment via VirusTotal and URLHaus"},
    {"export-stix", {}, "Export ingested IOCs to STIX format"},
    {"export-iocs-csv", {}, "Export IOCs to CSV format"},
    {"summarize-batch", {}, "Summarize all items at once"},
    {"summarize-one", {"7"}, "Summarize Item by ID"},
    {"update-techniques", {"7"}, "Generate MITRE techniques for an Item ID"},
    {"taxii-serve", {}, "Velka TI read-only local  TAXII 2.1 API"},
    {"ingest-stix", {"b.json"}, "Offline STIX bundle Import"},
    {"bulk-import-iocs", {"i.csv"}, "Import IOCs in bulk via CSV"},
    {"taxii-ingest", {"--db-path", "t.db"},
     "Ingest IOCs via TAXII from a TAXII server (Defaults to MITRE's TAXII server')"},
    {"ingest-pdf-url", {"--url", "http://p.pdf"}, "Ingest a PDF report and extract IOCs,TTPs,YARA Rules etc"},
    {"backfill-tags", {}, "Reprocess items to detect and backfill CVE and malware-family tags"},
    {"reset-db", {}, "Drop all tables and start fresh (DANGEROUS)"},
};

TEST(Subcommands, EachNameSelectsTheFlowOfItsRow) {
  // Must stop the test on a mismatch, because the loop uses one index for both tables and would
  // read past the end of a shorter one.
  ASSERT_EQ(command_table().size(), std::size(kSubcommands));
  for (std::size_t i = 0; i < std::size(kSubcommands); ++i) {
    const SubcommandCase& c = kSubcommands[i];
    EXPECT_STREQ(command_table()[i].name, c.name);
    Args args{c.name};
    // Adds the least the subcommand needs, so add-tag runs as add-tag --item-url u --name n.
    args.insert(args.end(), c.required.begin(), c.required.end());
    const Outcome o = run(args);
    ASSERT_TRUE(std::holds_alternative<Cli>(o.result)) << c.name << "\n" << o.err;
    const Command& command = std::get<Cli>(o.result).command;
    // Checked on its own because two null pointers would be equal and let the comparison below
    // pass.
    EXPECT_NE(command.flow(), nullptr) << c.name;
    // Ties the parsed record to the row's own function: a record type placed in the wrong row
    // parses well but gives another flow.
    EXPECT_EQ(command.flow(), command_table()[i].run) << c.name;
  }
}

TEST(Subcommands, HelpOfEachShowsItsAboutOnStdout) {
  for (const SubcommandCase& c : kSubcommands) {
    // Three spellings of the same request. The required words are left out on purpose: asking for
    // help on add-tag must work without --item-url.
    for (const Args& args : {Args{c.name, "--help"}, Args{c.name, "-h"}, Args{"help", c.name}}) {
      const Outcome o = run(args);
      EXPECT_EQ(o.status(), 0) << joined(args) << o.err;
      EXPECT_NE(o.out.find(c.about), std::string::npos) << joined(args) << "\n" << o.out;
      // The subcommand's name follows the program name, so the page shown is that of the
      // subcommand and not the general one.
      EXPECT_NE(o.out.find(std::string("velka-ti ") + c.name), std::string::npos) << o.out;
      EXPECT_EQ(o.err, "");
    }
  }
}

TEST(Subcommands, ProgramHelpListsAllInOrderWithTheirAbout) {
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"help"}}) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status(), 0);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("Velka Cyber Threat Intelligence"), std::string::npos);
    // Each search starts where the previous name was found, so a name that is present but listed
    // too early counts as missing.
    std::size_t at = 0;
    for (const SubcommandCase& c : kSubcommands) {
      // The blank after the name keeps "ingest" from matching the row of "ingest-twitter", and the
      // two before it keep out a match in the middle of a word.
      const std::size_t pos = o.out.find(std::string("  ") + c.name + " ", at);
      ASSERT_NE(pos, std::string::npos) << c.name << " missing or out of order\n" << o.out;
      // Searched from the name onwards, so the description must not come before its own name.
      EXPECT_NE(o.out.find(c.about, pos), std::string::npos) << c.name;
      at = pos;
    }
  }
}

TEST(Subcommands, HelpShowsValueNamesDefaultsAndRequiredMarks) {
  const Outcome list = run({"list", "--help"});
  // An option is shown with the name of its value, and a default follows an equals sign.
  EXPECT_NE(list.out.find("--limit LIMIT=50"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("--include-junk"), std::string::npos);
  EXPECT_NE(list.out.find("Include junk items"), std::string::npos);
  const Outcome tag = run({"add-tag", "--help"});
  // A required option carries a mark where an optional one shows its default, as --kind does with
  // custom.
  EXPECT_NE(tag.out.find("--item-url ITEM_URL REQUIRED"), std::string::npos) << tag.out;
  EXPECT_NE(tag.out.find("--kind KIND=custom"), std::string::npos) << tag.out;
  const Outcome ioc = run({"ioc-add", "--help"});
  // Brackets mark the positionals that may be left out; VALUE has none because it must be given.
  EXPECT_NE(ioc.out.find("VALUE [TYPE] [ITEM_ID]"), std::string::npos) << ioc.out;
  const Outcome hook = run({"auto-export", "--help"});
  // The quotes and angle brackets of the example must reach the user unchanged.
  EXPECT_NE(hook.out.find("e.g. --webhook-header \"Authorization: Splunk <token>\""), std::string::npos)
      << hook.out;
  // Global options are described on the program's own page.
  const Outcome top = run({"--help"});
  EXPECT_NE(top.out.find("--concurrency CONCURRENCY=6"), std::string::npos) << top.out;
  EXPECT_NE(top.out.find("HTTP request timeout (seconds)"), std::string::npos);
}

// ---- values and defaults ----

TEST(Parse, DefaultsOfEveryAlternative) {
  // Keeps a VELKA_TI_DB set on the test machine out of the comparison with the built-in defaults.
  ScopedEnv no_db("VELKA_TI_DB", nullptr);
  const std::string mitre = "https://cti-taxii.mitre.org/taxii/";
  // The values of `want` are given by position, so a field that is added or moved must be followed
  // here. Ingest has defaults of its own, concurrency 8 and timeout 20, beside the global 6 and
  // 30. The update-techniques row also shows that a negative number is accepted as a positional
  // and not taken for an option.
  static const struct {
    Args args;
    Command want;
  } cases[] = {
      {{"ingest"}, Ingest{"feeds.yaml", "sources.yaml", 8, 20}},
      {{"list"}, List{50, false}},
      {{"retain"}, Retain{}},
      {{"export"}, Export{"output.csv", 1000, false}},
      {{"export-iocs"}, ExportIocs{"iocs.csv", 5000, false}},
      {{"stats"}, Stats{14, false}},
      {{"ingest-twitter"}, IngestTwitter{"twitter.yaml", std::nullopt, 50, "en", 6, 20}},
      {{"ingest-twitter-users"}, IngestTwitterUsers{"twitter.yaml", std::nullopt, 5, true, true, 3, 20}},
      {{"add-tag", "--item-url", "u", "--name", "n"}, AddTag{"u", "n", "custom"}},
      {{"list-tags", "--item-url", "u"}, ListTags{"u"}},
      {{"find-by-tag", "--name", "n"}, FindByTag{"n", 14, false}},
      {{"add-artifact", "--item-url", "u", "--kind", "k"}, AddArtifact{"u", "k", "", std::nullopt, std::nullopt}},
      {{"list-artifacts", "--item-url", "u"}, ListArtifacts{"u"}},
      {{"export-artifacts", "--kind", "k"}, ExportArtifacts{"k", "artifacts.ndjson", 0, false, 100000}},
      {{"auto-export"}, AutoExport{"feeds.yaml", "sources.yaml", ".", 14, false, std::nullopt, {}, 8, 20}},
      {{"ingest-single-feed", "http://f"}, IngestSingleFeed{"http://f"}},
      {{"ingest-single", "http://s"}, IngestSingle{"http://s", std::nullopt}},
      {{"ioc-add", "1.2.3.4"}, IocAdd{"1.2.3.4", std::nullopt, std::nullopt}},
      {{"ioc-import", "iocs.txt"}, IocImport{"iocs.txt", std::nullopt}},
      {{"ingest-yesterday-only"}, IngestYesterdayOnly{}},
      {{"ingest-other", "--dir", "d", "--kind", "k"}, IngestOther{"d", "k"}},
      {{"extract-iocs-from-rules"}, ExtractIocsFromRules{}},
      {{"enrich-iocs"}, EnrichIocs{}},
      {{"export-stix"}, ExportStix{"exports/iocs_stix.json"}},
      {{"export-iocs-csv"}, ExportIocsCsv{"exports/iocs.csv"}},
      {{"summarize-batch"}, SummarizeBatch{}},
      {{"summarize-one", "7"}, SummarizeOne{7}},
      {{"update-techniques", "-7"}, UpdateTechniques{-7}},
      {{"taxii-serve"}, TaxiiServe{TaxiiServeArgs{"127.0.0.1:8080", std::nullopt, std::nullopt}}},
      {{"ingest-stix", "b.json"}, IngestStix{"b.json", "STIX Import", "file://local"}},
      {{"bulk-import-iocs", "i.csv"}, BulkImportIocs{"i.csv", "IOC Import", "file://local"}},
      {{"taxii-ingest", "--db-path", "t.db"}, TaxiiIngest{mitre, "/api/", "Enterprise ATT&CK", "t.db", ""}},
      {{"ingest-pdf-url", "--url", "http://p.pdf"}, IngestPdfUrl{"http://p.pdf", std::nullopt}},
      {{"backfill-tags"}, BackfillTags{std::nullopt}},
      {{"reset-db"}, ResetDb{}},
  };
  // The global options are absent from these rows, so their defaults must be in place around each
  // command.
  for (const auto& c : cases) expect_parses(c.args, with_globals(c.want));
}

TEST(Parse, GivenValuesFillTheirFields) {
  // Here `want` is the whole Cli, since some rows change the globals. In the row with two
  // timeouts, the 45 before ingest goes to the global field and the 10 after it to Ingest. An
  // empty value, as in --db=, is kept as an empty text and does not bring the default back. The
  // split is at the first equals sign, so --out followed by =x keeps the sign in the value.
  static const struct {
    Args args;
    Cli want;
  } cases[] = {
      // Global options before the subcommand; same-named ones after it are the subcommand's.
      {{"--db", "x.db", "list"}, Cli{"x.db", List{50, false}, "feeds.yaml", "sources.yaml", 6, 30}},
      {{"--db=", "list"}, Cli{"", List{50, false}, "feeds.yaml", "sources.yaml", 6, 30}},
      {{"--timeout", "45", "ingest", "--timeout", "10"},
       Cli{"ti.db", Ingest{"feeds.yaml", "sources.yaml", 8, 10}, "feeds.yaml", "sources.yaml", 6, 45}},
      {{"--concurrency", "2", "ingest"},
       Cli{"ti.db", Ingest{"feeds.yaml", "sources.yaml", 8, 20}, "feeds.yaml", "sources.yaml", 2, 30}},
      {{"ingest", "--concurrency", "2", "--feeds", "f.yaml", "--sources=s.yaml"},
       with_globals(Ingest{"f.yaml", "s.yaml", 2, 20})},
      {{"--feeds", "gf", "--sources", "gs", "--concurrency", "+4", "--timeout=0", "auto-export"},
       Cli{"ti.db", AutoExport{"feeds.yaml", "sources.yaml", ".", 14, false, std::nullopt, {}, 8, 20}, "gf", "gs",
           4, 0}},
      {{"--concurrency", "0", "--timeout", "18446744073709551615", "retain"},
       Cli{"ti.db", Retain{}, "feeds.yaml", "sources.yaml", 0, 18446744073709551615u}},
      // Numbers.
      {{"list", "--limit", "+20", "--include-junk"}, with_globals(List{20, true})},
      {{"list", "--limit=0"}, with_globals(List{0, false})},
      {{"stats", "--days", "7", "--include-junk"}, with_globals(Stats{7, true})},
      {{"stats", "--days=-3"}, with_globals(Stats{-3, false})},
      {{"stats", "--days=-9223372036854775808"}, with_globals(Stats{INT64_MIN, false})},
      {{"stats", "--days=+9223372036854775807"}, with_globals(Stats{INT64_MAX, false})},
      {{"ingest-twitter", "--max-results", "255", "--bearer", "tok", "--lang", ""},
       with_globals(IngestTwitter{"twitter.yaml", "tok", 255, "", 6, 20})},
      {{"ingest-twitter", "--max-results=+0"}, with_globals(IngestTwitter{"twitter.yaml", std::nullopt, 0, "en", 6, 20})},
      // Flags that are always on.
      {{"ingest-twitter-users", "--exclude-retweets", "--exclude-replies", "--max-results", "9"},
       with_globals(IngestTwitterUsers{"twitter.yaml", std::nullopt, 9, true, true, 3, 20})},
      // Repeatable header, in order.
      {{"auto-export", "--webhook-header", "A: 1", "--webhook-url", "http://h", "--webhook-header=B: 2",
        "--include-junk", "--out-dir", "o", "--days", "3"},
       with_globals(AutoExport{"feeds.yaml", "sources.yaml", "o", 3, true, "http://h", {"A: 1", "B: 2"}, 8, 20})},
      // Positionals in order; the source label is kept unchanged.
      {{"ioc-add", "hxxp://evil[.]com", "url", "42"}, with_globals(IocAdd{"hxxp://evil[.]com", "url", 42})},
      {{"ioc-add", "x", "ip"}, with_globals(IocAdd{"x", "ip", std::nullopt})},
      {{"ioc-import", "f.txt", "-5"}, with_globals(IocImport{"f.txt", -5})},
      {{"ingest-single", "http://s", "My Source"}, with_globals(IngestSingle{"http://s", "My Source"})},
      {{"backfill-tags", "30"}, with_globals(BackfillTags{30})},
      // A subcommand name is a plain value where a positional is expected.
      {{"ingest-single", "list", "retain"}, with_globals(IngestSingle{"list", "retain"})},
      {{"ingest-stix", "dir/b.json", "--source", "S", "--source-url", "u"},
       with_globals(IngestStix{"dir/b.json", "S", "u"})},
      {{"add-artifact", "--item-url", "u", "--kind", "sigma", "--name", "r", "--file", "r.yml", "--content", "c"},
       with_globals(AddArtifact{"u", "sigma", "r", "r.yml", "c"})},
      {{"taxii-serve", "--bind", "0.0.0.0:9", "--api-key", "k", "--db-path", "p"},
       with_globals(TaxiiServe{TaxiiServeArgs{"0.0.0.0:9", "k", "p"}})},
      {{"--db", "\xe5\xa8\x81\xe8\x83\x81.db", "export", "--out", "=x"},
       Cli{"\xe5\xa8\x81\xe8\x83\x81.db", Export{"=x", 1000, false}, "feeds.yaml", "sources.yaml", 6, 30}},
      // "--" makes an option-like word a positional value.
      {{"ioc-add", "--", "--x"}, with_globals(IocAdd{"--x", std::nullopt, std::nullopt})},
      {{"export", "--out=++"}, with_globals(Export{"++", 1000, false})},
  };
  // A row passes when the given values are in place and the fields not named still hold their
  // defaults.
  for (const auto& c : cases) expect_parses(c.args, c.want);
}

TEST(Parse, TaxiiIngestDbPathFallsBackToTheEnvironment) {
  {
    // Each block has its own ScopedEnv, so one setting is undone before the next is made.
    ScopedEnv env("VELKA_TI_DB", nullptr);
    // With neither the option nor the variable, the path is missing and the error names the
    // option.
    expect_usage_error({"taxii-ingest"}, "--db-path");
  }
  {
    ScopedEnv env("VELKA_TI_DB", "/env/ti.db");
    // The path from the variable goes into the subcommand's field alone; the global database path
    // stays ti.db.
    const Cli from_env = with_globals(
        TaxiiIngest{"https://cti-taxii.mitre.org/taxii/", "/api/", "Enterprise ATT&CK", "/env/ti.db", ""});
    expect_parses({"taxii-ingest"}, from_env);
    // The variable is still set here, so the result also shows that the option wins over it.
    expect_parses({"taxii-ingest", "--db-path", "cli.db", "--api-key", "k", "--server", "https://t/taxii/",
                   "--api-root", "/r/", "--collection", "C"},
                  with_globals(TaxiiIngest{"https://t/taxii/", "/r/", "C", "cli.db", "k"}));
    // The serve flow owns its own fallback; the grammar leaves the path absent.
    expect_parses({"taxii-serve"}, with_globals(TaxiiServe{TaxiiServeArgs{"127.0.0.1:8080", std::nullopt,
                                                                          std::nullopt}}));
  }
  {
    // The byte 0xff cannot occur in UTF-8. The error has to name the variable, since the user
    // typed no such value on the command line.
    ScopedEnv env("VELKA_TI_DB", "bad\xff");
    expect_usage_error({"taxii-ingest"}, "VELKA_TI_DB");
  }
}

// ---- help, version, usage errors ----

TEST(Parse, VersionAndEmptyCommandLine) {
  // The text itself has no line break; the one expected below is added when it is printed.
  EXPECT_EQ(version_text(), "velka-ti v1.4.1");
  // Version output is a success: status 0, on standard output, with nothing on the error stream.
  for (const char* flag : {"-V", "--version"}) {
    const Outcome o = run({flag});
    EXPECT_EQ(o.status(), 0);
    EXPECT_EQ(o.out, "velka-ti v1.4.1\n");
    EXPECT_EQ(o.err, "");
  }
  // No words at all is a usage error, not a request for help, so the text goes to the error stream
  // with status 2.
  const Outcome none = run({});
  EXPECT_EQ(none.status(), 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("Usage: velka-ti"), std::string::npos);
  // reset-db is the last subcommand of the table, so finding it shows that the list is printed to
  // its end.
  EXPECT_NE(none.err.find("reset-db"), std::string::npos);
}

TEST(Parse, UsageErrorsEndWithStatus2OnStderr) {
  // An unknown word is expected in quotes, as the user typed it. A bad or missing value is
  // reported under its option, such as --limit, or under the name of its positional, such as FILE
  // or ID. The number rows sit just past the limits: 18446744073709551616 is one more than 64
  // unsigned bits hold, 9223372036854775808 one more than the signed maximum, and 256 one more
  // than a byte. Giving --limit twice is refused; the last value does not win.
  static const struct {
    Args args;
    const char* mention;
  } cases[] = {
      {{"bogus"}, "unrecognized subcommand 'bogus'"},
      {{"--db", "x.db", "bogus"}, "unrecognized subcommand 'bogus'"},
      {{"--db", "x.db"}, "subcommand is required"},
      {{"help", "bogus"}, "unrecognized subcommand 'bogus'"},
      {{"list", "retain"}, "'retain'"},
      {{"--nope", "list"}, "'--nope'"},
      {{"--db"}, "--db"},
      // Global options only before the subcommand name; version only at the top.
      {{"list", "--db", "x.db"}, "'--db'"},
      {{"list", "--version"}, "'--version'"},
      {{"list", "-V"}, "'-V'"},
      {{"list", "++", "--db", "x"}, "'++'"},
      // Unsigned kinds.
      {{"list", "--limit=-1"}, "--limit"},
      {{"list", "--limit", "-1"}, "--limit"},
      {{"list", "--limit", "18446744073709551616"}, "--limit"},
      {{"list", "--limit", "abc"}, "--limit"},
      {{"list", "--limit", "0x10"}, "--limit"},
      {{"list", "--limit", "1e3"}, "--limit"},
      {{"list", "--limit", "1.0"}, "--limit"},
      {{"list", "--limit", " 5"}, "--limit"},
      {{"list", "--limit", ""}, "--limit"},
      {{"list", "--limit", "1", "--limit", "2"}, "--limit"},
      {{"--concurrency", "-4", "list"}, "--concurrency"},
      {{"--concurrency", "four", "list"}, "--concurrency"},
      {{"--timeout", "+-1", "list"}, "--timeout"},
      // Signed and 8-bit kinds.
      {{"stats", "--days", "9223372036854775808"}, "--days"},
      {{"stats", "--days", "--3"}, "--days"},
      {{"ingest-twitter", "--max-results", "256"}, "--max-results"},
      {{"ingest-twitter", "--max-results=-1"}, "--max-results"},
      {{"ingest-twitter-users", "--max-results", "1000"}, "--max-results"},
      // Flags take no value.
      {{"list", "--include-junk=true"}, "--include-junk"},
      {{"list", "--include-junk=false"}, "--include-junk"},
      {{"auto-export", "--include-junk="}, "--include-junk"},
      {{"ingest-twitter-users", "--exclude-retweets=false"}, "--exclude-retweets"},
      // Missing required arguments and values.
      {{"add-tag", "--item-url", "u"}, "--name"},
      {{"list-tags"}, "--item-url"},
      {{"list-artifacts"}, "--item-url"},
      {{"export-artifacts"}, "--kind"},
      {{"add-artifact", "--item-url", "u"}, "--kind"},
      {{"ingest-other", "--dir", "d"}, "--kind"},
      {{"ingest-other", "--kind", "k"}, "--dir"},
      {{"ingest-pdf-url"}, "--url"},
      {{"ioc-import"}, "FILE"},
      {{"summarize-one"}, "ID"},
      {{"summarize-one", "abc"}, "ID"},
      {{"update-techniques"}, "ID"},
      {{"update-techniques", "1.5"}, "ID"},
      {{"ingest-single-feed"}, "URL"},
      {{"ingest-stix"}, "PATH"},
      {{"add-tag", "--item-url"}, "--item-url"},
      // Positionals are never options, and surplus words are refused.
      {{"ioc-add", "x", "--item-id", "3"}, "'--item-id'"},
      {{"ioc-add", "x", "ip", "notanumber"}, "ITEM_ID"},
      {{"ioc-add", "a", "b", "3", "4"}, "'4'"},
      {{"backfill-tags", "--days", "3"}, "'--days'"},
      {{"retain", "--limit", "3"}, "'--limit'"},
      {{"ingest-yesterday-only", "x"}, "'x'"},
      {{"extract-iocs-from-rules", "--db", "x"}, "'--db'"},
      {{"enrich-iocs", "--timeout", "3"}, "'--timeout'"},
      {{"summarize-batch", "--concurrency", "3"}, "'--concurrency'"},
      {{"reset-db", "now"}, "'now'"},
      // Text must be valid UTF-8, wherever it stands.
      {{"--db", "a\xff", "list"}, "UTF-8"},
      {{"ingest-single", "http://x", "\xc0\xaf"}, "UTF-8"},
  };
  // The same checks hold for all rows: status 2, nothing on standard output, and the culprit
  // named.
  for (const auto& c : cases) expect_usage_error(c.args, c.mention);
}

TEST(Parse, HelpRequestsAnywhereExitZeroOnStdout) {
  // Help is honoured without a subcommand, before one, after other options, and for the word help
  // itself.
  static const Args cases[] = {
      {"--db", "x", "--help"}, {"--help", "list"}, {"list", "--limit", "3", "--help"},
      {"help", "help"},        {"taxii-ingest", "-h"},  // help wins over the missing --db-path
  };
  // With the variable set, the path of taxii-ingest would not be missing and its row would no
  // longer test what it is there for.
  ScopedEnv no_db("VELKA_TI_DB", nullptr);
  for (const Args& args : cases) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status(), 0) << joined(args) << o.err;
    // Help goes to standard output, while the usage text of an error goes to the error stream.
    EXPECT_NE(o.out.find("Usage: velka-ti"), std::string::npos) << joined(args);
    EXPECT_EQ(o.err, "");
  }
}

// ---- value kinds ----

TEST(ArgValues, StrictDecimalConversions) {
  // One text and what the three converters make of it: unsigned 64-bit, signed 64-bit and byte;
  // nullopt means refused. Leading zeros stay decimal, so 007 is 7. The unsigned converter refuses
  // a minus sign even in -0, while the other two read that as 0. Blanks, hexadecimal, exponents
  // and fractions are refused outright, with no reading of a valid first part: 1e3 does not become
  // 1.
  static const struct {
    const char* in;
    std::optional<std::uint64_t> u;
    std::optional<std::int64_t> s;
    std::optional<std::uint8_t> b;
  } cases[] = {
      {"0", 0, 0, 0},
      {"+7", 7, 7, 7},
      {"007", 7, 7, 7},
      {"255", 255, 255, 255},
      {"256", 256, 256, std::nullopt},
      {"-0", std::nullopt, 0, 0},
      {"-1", std::nullopt, -1, std::nullopt},
      {"18446744073709551615", UINT64_MAX, std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"-9223372036854775808", std::nullopt, INT64_MIN, std::nullopt},
      {"9223372036854775808", 9223372036854775808u, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"\xd9\xa3", std::nullopt, std::nullopt, std::nullopt},  // ARABIC-INDIC DIGIT THREE
  };
  // The three are checked on the same text, so a change to one that shifts a shared rule shows up
  // beside the others.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_unsigned(c.in), c.u) << c.in;
    EXPECT_EQ(parse_signed(c.in), c.s) << c.in;
    EXPECT_EQ(parse_byte(c.in), c.b) << c.in;
  }
}

TEST(ArgValues, EveryDeclaredDefaultIsAValidValueOfItsKind) {
  // Declared defaults are plain text, so the compiler accepts one that its kind would refuse, such
  // as 256 for a byte. This goes through the argument tables and finds such a row without running
  // the subcommand.
  auto check = [](const std::vector<ArgDef>& args, const char* command) {
    for (const ArgDef& a : args) {
      // Names the subcommand and the field, because the checks below run for many arguments in one
      // test.
      const std::string where = std::string(command) + " " + a.field;
      // A null default means that none is declared, which differs from an empty text: an empty
      // default is still checked against its kind.
      if (a.fallback != nullptr) {
        // value_error answers with an empty text when the value is acceptable, so a failure here
        // prints the reason.
        EXPECT_EQ(value_error(a.kind, a.fallback), "") << where;
      }
      // A flag always has its declared default; a required field has none.
      if (a.kind == Kind::Flag) {
        EXPECT_NE(a.fallback, nullptr) << where;
      }
      if (a.need == Need::Required) {
        // A default on a required argument would contradict its mark, since leaving the argument
        // out must be an error.
        EXPECT_EQ(a.fallback, nullptr) << where;
      }
    }
  };
  // The global options belong to no subcommand, so they are checked separately and reported under
  // the program's name.
  check(global_args(), "velka-ti");
  for (const CommandDef& c : command_table()) check(c.args, c.name);
}

}  // namespace
}  // namespace velka::cli
