/*
 * Builds the table of global options and subcommand rows, and turns parsed text back into typed
 * records. Each row pairs field definitions with a lambda that reads the same field names out of a
 * `Matches`, so the two halves of a row must be changed together. Control passes from
 * `command_table()` to the parser, which fills a `Matches`; the row's lambda then makes the
 * record, and `cli_from_matches` joins it to the global values. The accessors at the end do the
 * conversions and tell an absent value from a field that was never defined. Both tables are built
 * on first use and stay constant afterwards.
 */
#include "velka-ti/cli/grammar.h"

#include "shared/core/text.h"
#include "velka-ti/cli/flows.h"

// The public ATT&CK TAXII server that `taxii-ingest` reads by default; its
// host is a build-time setting, the scheme and discovery path are fixed.
#ifndef VELKA_MITRE_TAXII_HOST
#define VELKA_MITRE_TAXII_HOST "cti-taxii.mitre.org"
#endif

namespace velka::cli {

// Counts are read with the unsigned 64-bit conversion.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));

namespace {

// Adjacent string literals are joined while compiling, so `VELKA_MITRE_TAXII_HOST` has to be
// defined as a quoted literal holding the bare host, without scheme or slashes. The result has
// static lifetime, which the `ArgDef` in the `taxii-ingest` row needs because it keeps only the
// pointer.
constexpr const char* kMitreTaxiiDiscovery = "https://" VELKA_MITRE_TAXII_HOST "/taxii/";

// Columns: field, place, kind, required, default, help[, environment].
// `none` marks an empty cell.
constexpr const char* none = nullptr;

// These field names are the keys that `cli_from_matches` looks up. Renaming one here but not there
// compiles, and then ends in a std::logic_error from `Matches::values` at run time.
std::vector<ArgDef> make_global_args() {
  using enum Place;
  using enum Kind;
  using enum Need;
  // Some subcommands define fields of the same names with other defaults, such as `ingest` with a
  // concurrency of 8 and a timeout of 20. Those go into the subcommand's record, while start-up
  // takes its feeds, sources and HTTP timeout from the global values here.
  return {
      {"db",          Option, Text,     Optional, "ti.db",        "SQLite DB path"},
      {"feeds",       Option, Text,     Optional, "feeds.yaml",   "Path to feeds.yaml"},
      {"sources",     Option, Text,     Optional, "sources.yaml", "Path to sources.yaml (optional)"},
      {"concurrency", Option, Unsigned, Optional, "6",            "Max parallel feed/article tasks"},
      {"timeout",     Option, Unsigned, Optional, "30",           "HTTP request timeout (seconds)"},
  };
}

// Subcommands 0 to 13: ingest .. export-artifacts.
void add_item_commands(std::vector<CommandDef>& t) {
  using enum Place;
  using enum Kind;
  using enum Need;
  // The template argument fixes the record type: `command` derives it from the flow's signature
  // and a static_assert compares it with what the lambda returns. Pairing a row with the wrong
  // flow therefore fails to compile. The lambda must stay without captures, since `command`
  // creates it anew with `Read{}` inside a function pointer.
  t.push_back(command<flow::ingest>("ingest", "Ingest feeds",
      {{"feeds",       Option, Text,     Optional, "feeds.yaml",   none},
       {"sources",     Option, Text,     Optional, "sources.yaml", none},
       {"concurrency", Option, Unsigned, Optional, "8",            "Concurrency (simultaneous HTTP requests)"},
       {"timeout",     Option, Unsigned, Optional, "20",           "HTTP timeout seconds"}},
      [](const Matches& m) {
        // The record is filled by position, so the order here must follow the member order of the
        // struct, not that of the row. Swapping two values of one type, such as feeds and sources,
        // would still compile.
        return Ingest{m.text("feeds"), m.text("sources"), m.size("concurrency"), m.u64("timeout")};
      }));
  // A flag needs a fallback text of "true" or "false". With `none`, leaving the flag out would
  // make `flag()` throw a UsageError about a missing argument. Given `--limit 10` alone, the
  // record becomes List{10, false}.
  t.push_back(command<flow::list>("list", "List items (table) ordered by earliest publish time",
      {{"limit",        Option, Unsigned, Optional, "50",    none},
       {"include_junk", Option, Flag,     Optional, "false", "Include junk items"}},
      [](const Matches& m) { return List{m.size("limit"), m.flag("include_junk")}; }));
  // An empty field list goes with a lambda that ignores its argument. The 7 and 30 days stand here
  // as help text only; no value is handed to the flow, so editing this text does not change the
  // retention.
  t.push_back(command<flow::retain>("retain", "Apply retention: mark >7d as junk, delete >30d (junk IOCs do not get encriched)",
      {},
      [](const Matches&) { return Retain{}; }));
  t.push_back(command<flow::export_items>("export", "Export items to CSV for Excel",
      {{"out",          Option, Text,     Optional, "output.csv", none},
       {"limit",        Option, Unsigned, Optional, "1000",       none},
       {"include_junk", Option, Flag,     Optional, "false",      "Include junk items too"}},
      [](const Matches& m) {
        return Export{m.text("out"), m.size("limit"), m.flag("include_junk")};
      }));
  t.push_back(command<flow::export_iocs>("export-iocs", "Export extracted IOCs to CSV",
      {{"out",          Option, Text,     Optional, "iocs.csv", none},
       {"limit",        Option, Unsigned, Optional, "5000",     none},
       {"include_junk", Option, Flag,     Optional, "false",    "Include items marked as junk"}},
      [](const Matches& m) {
        return ExportIocs{m.text("out"), m.size("limit"), m.flag("include_junk")};
      }));
  // The kind column and the accessor are matched by hand: Signed goes with `i64()`, Unsigned with
  // `size()` or `u64()`, Byte with `byte()`. The compiler does not check the pair, and a mismatch
  // shows up as a std::logic_error once a text passes one conversion but not the other.
  t.push_back(command<flow::stats>("stats", "Show high-level stats (last N days)",
      {{"days",         Option, Signed, Optional, "14",    none},
       {"include_junk", Option, Flag,   Optional, "false", "Include items marked as junk"}},
      [](const Matches& m) { return Stats{m.i64("days"), m.flag("include_junk")}; }));
  // `bearer` has neither a fallback nor an environment column, so it reaches the flow as
  // std::nullopt unless it is given on the command line. Reading it with `text()` instead would
  // turn the optional field into a required one.
  t.push_back(command<flow::ingest_twitter>("ingest-twitter",
      "Ingest recent tweets for hashtags and accounts (requires X/Twitter API Bearer) (Under Construction)",
      {{"twitter",     Option, Text,     Optional, "twitter.yaml", none},
       {"bearer",      Option, Text,     Optional, none,           "Override bearer from CLI or env if not in YAML"},
       {"max_results", Option, Byte,     Optional, "50",           none},
       {"lang",        Option, Text,     Optional, "en",           none},
       {"concurrency", Option, Unsigned, Optional, "6",            none},
       {"timeout",     Option, Unsigned, Optional, "20",           none}},
      [](const Matches& m) {
        return IngestTwitter{m.text("twitter"), m.optional_text("bearer"), m.byte("max_results"), m.text("lang"),
                             m.size("concurrency"), m.u64("timeout")};
      }));
  // Both exclude flags default to true, so giving them changes nothing.
  t.push_back(command<flow::ingest_twitter_users>("ingest-twitter-users",
      "Ingest recent tweets for specific users (user timeline API) (Under Construction)",
      {{"twitter",          Option, Text,     Optional, "twitter.yaml", none},
       {"bearer",           Option, Text,     Optional, none,           none},
       {"max_results",      Option, Byte,     Optional, "5",            none},
       {"exclude_retweets", Option, Flag,     Optional, "true",         none},
       {"exclude_replies",  Option, Flag,     Optional, "true",         none},
       {"concurrency",      Option, Unsigned, Optional, "3",            none},
       {"timeout",          Option, Unsigned, Optional, "20",           none}},
      [](const Matches& m) {
        // The two exclude flags are neighbouring bools, so exchanging them would compile
        // unnoticed; keep them in the struct's member order.
        return IngestTwitterUsers{m.text("twitter"),          m.optional_text("bearer"),
                                  m.byte("max_results"),      m.flag("exclude_retweets"),
                                  m.flag("exclude_replies"),  m.size("concurrency"),
                                  m.u64("timeout")};
      }));
  // A required field has no fallback. If the parser ever let one through without a value,
  // `single()` would still refuse it with a UsageError naming the field, so the flow does not see
  // a made-up empty text.
  t.push_back(command<flow::add_tag>("add-tag", "Add a tag to an item",
      {{"item_url", Option, Text, Required, none,     none},
       {"name",     Option, Text, Required, none,     none},
       {"kind",     Option, Text, Optional, "custom", none}},
      [](const Matches& m) { return AddTag{m.text("item_url"), m.text("name"), m.text("kind")}; }));
  t.push_back(command<flow::list_tags>("list-tags", "List tags for an item",
      {{"item_url", Option, Text, Required, none, none}},
      [](const Matches& m) { return ListTags{m.text("item_url")}; }));
  // With `--name loader --days 7` the row yields FindByTag{"loader", 7, false}; without `--days`
  // the fallback text "14" goes through the same conversion as a typed value.
  t.push_back(command<flow::find_by_tag>("find-by-tag", "Find items by tag (last N days)",
      {{"name",         Option, Text,   Required, none,    none},
       {"days",         Option, Signed, Optional, "14",    none},
       {"include_junk", Option, Flag,   Optional, "false", none}},
      [](const Matches& m) {
        return FindByTag{m.text("name"), m.i64("days"), m.flag("include_junk")};
      }));
  // Neither `file` nor `content` is marked Required, because the grammar has no way to say "one of
  // these two". The row accepts both, or neither, and passes them on as separate optionals, which
  // leaves the choice to the flow.
  t.push_back(command<flow::add_artifact>("add-artifact", "Attach an artifact (rule/playbook) to an item",
      {{"item_url", Option, Text, Required, none, none},
       {"kind",     Option, Text, Required, none, none},
       {"name",     Option, Text, Optional, "",   none},
       {"file",     Option, Text, Optional, none, "Provide either --file or --content (file takes precedence)"},
       {"content",  Option, Text, Optional, none, none}},
      [](const Matches& m) {
        return AddArtifact{m.text("item_url"), m.text("kind"), m.text("name"), m.optional_text("file"),
                           m.optional_text("content")};
      }));
  t.push_back(command<flow::list_artifacts>("list-artifacts", "List artifacts for an item",
      {{"item_url", Option, Text, Required, none, none}},
      [](const Matches& m) { return ListArtifacts{m.text("item_url")}; }));
  // The order of option fields within a row does not affect how they are read, since the lambda
  // looks them up by name. Only the order of the values in the record's braces matters to the
  // result.
  t.push_back(command<flow::export_artifacts>("export-artifacts", "Export all artifacts of a kind (optionally last N days) to a file",
      {{"kind",         Option, Text,     Required, none,               none},
       {"out",          Option, Text,     Optional, "artifacts.ndjson", none},
       {"days",         Option, Signed,   Optional, "0",                none},
       {"include_junk", Option, Flag,     Optional, "false",            none},
       {"limit",        Option, Unsigned, Optional, "100000",           none}},
      [](const Matches& m) {
        return ExportArtifacts{m.text("kind"), m.text("out"), m.i64("days"), m.flag("include_junk"),
                               m.size("limit")};
      }));
}

// Subcommands 14 to 22: auto-export .. enrich-iocs.
void add_ingest_commands(std::vector<CommandDef>& t) {
  using enum Place;
  using enum Kind;
  using enum Need;
  // `webhook_header` is the one TextList field and is read with `texts()`. Two `--webhook-header`
  // options give a vector of two strings, and none gives an empty vector rather than an error.
  // Reading it with `text()` would keep just the first header.
  t.push_back(command<flow::auto_export>("auto-export", "Ingest, then export articles + IOCs; optionally push IOCs to a webhook (JSON)",
      {{"feeds",          Option, Text,     Optional, "feeds.yaml",   none},
       {"sources",        Option, Text,     Optional, "sources.yaml", none},
       {"out_dir",        Option, Text,     Optional, ".",            none},
       {"days",           Option, Signed,   Optional, "14",           "Days cutoff for exports (default 14)"},
       {"include_junk",   Option, Flag,     Optional, "false",        "Include junk items in exports"},
       {"webhook_url",    Option, Text,     Optional, none,
        "Optional webhook URL to POST IOCs JSON (e.g., Splunk HEC / custom collector)"},
       {"webhook_header", Option, TextList, Optional, none,
        "Optional extra header for webhook POST, repeatable, e.g. --webhook-header \"Authorization: Splunk <token>\""},
       {"concurrency",    Option, Unsigned, Optional, "8",            "Concurrency for ingest"},
       {"timeout",        Option, Unsigned, Optional, "20",           "HTTP timeout (seconds) for ingest/webhook"}},
      [](const Matches& m) {
        // Feeds, sources and the output folder are three strings in a row, so a wrong order here
        // would send a path to the wrong place without a compile error.
        return AutoExport{m.text("feeds"),         m.text("sources"),        m.text("out_dir"),
                          m.i64("days"),           m.flag("include_junk"),   m.optional_text("webhook_url"),
                          m.texts("webhook_header"), m.size("concurrency"), m.u64("timeout")};
      }));
  t.push_back(command<flow::ingest_single_feed>("ingest-single-feed", "Ingest Single Feed",
      {{"url", Positional, Text, Required, none, "RSS/Atom feed URL to ingest once (debug/testing)"}},
      [](const Matches& m) { return IngestSingleFeed{m.text("url")}; }));
  t.push_back(command<flow::ingest_single>("ingest-single", "Ingest a Single URL",
      {{"url",    Positional, Text, Required, none, none},
       {"source", Positional, Text, Optional, none, none}},
      [](const Matches& m) { return IngestSingle{m.text("url"), m.optional_text("source")}; }));
  t.push_back(command<flow::ioc_add>("ioc-add", "Add a single IOC manually (defanged or normal)",
      {{"value",   Positional, Text,   Required, none, "IOC value (defanged or normal)"},
       {"type",    Positional, Text,   Optional, none,
        "Optional IOC type override (ip, domain, url, md5, sha1, sha256, email, cve)"},
       {"item_id", Positional, Signed, Optional, none, "Optional item id to attach this IOC to"}},
      [](const Matches& m) {
        return IocAdd{m.text("value"), m.optional_text("type"), m.optional_i64("item_id")};
      }));
  t.push_back(command<flow::ioc_import>("ioc-import", "Import IOCs from a text file (one per line, or value,type)",
      {{"file",    Positional, Text,   Required, none, "Path to a text file containing IOCs"},
       {"item_id", Positional, Signed, Optional, none, "Optional item id to attach these IOCs to"}},
      [](const Matches& m) { return IocImport{m.text("file"), m.optional_i64("item_id")}; }));
  t.push_back(command<flow::ingest_yesterday_only>("ingest-yesterday-only", "Ingest past 24 hours sources from feeds",
      {},
      [](const Matches&) { return IngestYesterdayOnly{}; }));
  // Both fields are required options, not positionals, so they may be given in either order.
  // `kind` is plain text to the grammar: a value the flow does not know gets through the parse.
  t.push_back(command<flow::ingest_other>("ingest-other", "Ingest other kinds of Rules as text",
      {{"dir",  Option, Text, Required, none, none},
       {"kind", Option, Text, Required, none, none}},
      [](const Matches& m) { return IngestOther{m.text("dir"), m.text("kind")}; }));
  t.push_back(command<flow::extract_iocs_from_rules>("extract-iocs-from-rules", "IOC Extraction from Rules (under construction)",
      {},
      [](const Matches&) { return ExtractIocsFromRules{}; }));
  t.push_back(command<flow::enrich_iocs>("enrich-iocs", "IOC Enrichment via VirusTotal and URLHaus",
      {},
      [](const Matches&) { return EnrichIocs{}; }));
}

// Subcommands 23 to 34: export-stix .. reset-db.
void add_exchange_commands(std::vector<CommandDef>& t) {
  using enum Place;
  using enum Kind;
  using enum Need;
  // The help is one string made of two adjacent literals, so the space at the end of the first
  // keeps the words apart. The limit of 70 and the hit threshold are only described here; a change
  // in the export has to be repeated in this text.
  t.push_back(command<flow::export_stix>("export-stix", "Export ingested IOCs to STIX format",
      {{"out", Option, Text, Optional, "exports/iocs_stix.json",
        "The bundle to write; one export holds at most the 70 newest qualifying indicators "
        "(more than two VirusTotal hits)"}},
      [](const Matches& m) { return ExportStix{m.text("out")}; }));
  t.push_back(command<flow::export_iocs_csv>("export-iocs-csv", "Export IOCs to CSV format",
      {{"out", Option, Text, Optional, "exports/iocs.csv", none}},
      [](const Matches& m) { return ExportIocsCsv{m.text("out")}; }));
  t.push_back(command<flow::summarize_batch>("summarize-batch", "Summarize all items at once",
      {},
      [](const Matches&) { return SummarizeBatch{}; }));
  t.push_back(command<flow::summarize_one>("summarize-one", "Summarize Item by ID",
      {{"id", Positional, Signed, Required, none, none}},
      [](const Matches& m) { return SummarizeOne{m.i64("id")}; }));
  // The id is converted to a 64-bit integer, but nothing here checks that such an item exists; the
  // grammar knows no database.
  t.push_back(command<flow::update_techniques>("update-techniques", "Generate MITRE techniques for an Item ID",
      {{"id", Positional, Signed, Required, none, none}},
      [](const Matches& m) { return UpdateTechniques{m.i64("id")}; }));
  // The VELKA_TI_DB and API key fallbacks of the server belong to its flow.
  t.push_back(command<flow::taxii_serve>("taxii-serve", "Velka TI read-only local  TAXII 2.1 API",
      {{"bind",    Option, Text, Optional, "127.0.0.1:8080", "Bind address, e.g. 127.0.0.1:8080 or 0.0.0.0:8080"},
       {"api_key", Option, Text, Optional, none,             "API key for Authorization: Bearer <key>"},
       {"db_path", Option, Text, Optional, none,             "Optional DB path; if omitted, uses VELKA_TI_DB"}},
      [](const Matches& m) {
        // The record wraps a nested struct, hence the two levels of braces. `api_key` and
        // `db_path` stay std::nullopt when not given, so the flow can tell "not given" from a
        // chosen value and apply its own fallbacks.
        return TaxiiServe{TaxiiServeArgs{m.text("bind"), m.optional_text("api_key"), m.optional_text("db_path")}};
      }));
  // `path` is the positional here and the other two are options. Its kind is Path and it is read
  // with `path()`, which gives the record a std::filesystem::path instead of a string.
  t.push_back(command<flow::ingest_stix>("ingest-stix", "Offline STIX bundle Import",
      {{"path",       Positional, Path, Required, none,           none},
       {"source",     Option,     Text, Optional, "STIX Import",  none},
       {"source_url", Option,     Text, Optional, "file://local", none}},
      [](const Matches& m) {
        return IngestStix{m.path("path"), m.text("source"), m.text("source_url")};
      }));
  t.push_back(command<flow::bulk_import_iocs>("bulk-import-iocs", "Import IOCs in bulk via CSV",
      {{"path",       Positional, Path, Required, none,           none},
       {"source",     Option,     Text, Optional, "IOC Import",   none},
       {"source_url", Option,     Text, Optional, "file://local", none}},
      [](const Matches& m) {
        return BulkImportIocs{m.path("path"), m.text("source"), m.text("source_url")};
      }));
  // This is the one row that fills the environment column. `db_path` is required, yet VELKA_TI_DB
  // can supply it, and because the variable is read while the definition is built, it must be set
  // before that. In `taxii-serve` the field of the same name has no such entry.
  t.push_back(command<flow::taxii_ingest>("taxii-ingest", "Ingest IOCs via TAXII from a TAXII server (Defaults to MITRE's TAXII server')",
      {{"server",     Option, Text, Optional, kMitreTaxiiDiscovery, none},
       {"api_root",   Option, Text, Optional, "/api/",              none},
       {"collection", Option, Text, Optional, "Enterprise ATT&CK",  none},
       {"db_path",    Option, Text, Required, none,                 none, "VELKA_TI_DB"},
       {"api_key",    Option, Text, Optional, "",                   none}},
      [](const Matches& m) {
        return TaxiiIngest{m.text("server"), m.text("api_root"), m.text("collection"), m.text("db_path"),
                           m.text("api_key")};
      }));
  t.push_back(command<flow::ingest_pdf_url>("ingest-pdf-url", "Ingest a PDF report and extract IOCs,TTPs,YARA Rules etc",
      {{"url",    Option, Text, Required, none, "PDF URL (e.g. https://.../report.pdf); the download ends after 10 minutes, "
                                                "or when below 1 KB/s for 60 s (--timeout does not apply)"},
       {"source", Option, Text, Optional, none, "Optional override for the source label stored in DB"}},
      [](const Matches& m) { return IngestPdfUrl{m.text("url"), m.optional_text("source")}; }));
  // No fallback is given on purpose of the type: `optional_i64` returns std::nullopt when `days`
  // is left out, so the flow can tell that from any number. `stats`, by contrast, always receives
  // a number, 14 by default.
  t.push_back(command<flow::backfill_tags>("backfill-tags", "Reprocess items to detect and backfill CVE and malware-family tags",
      {{"days", Positional, Signed, Optional, none, none}},
      [](const Matches& m) { return BackfillTags{m.optional_i64("days")}; }));
  t.push_back(command<flow::reset_db>("reset-db", "Drop all tables and start fresh (DANGEROUS)",
      {},
      [](const Matches&) { return ResetDb{}; }));
}

// The order of the three calls fixes the order of the subcommands: 14 rows, then 9, then 12, which
// makes the 35 that the header promises. A row added in one group shifts the positions of those
// after it, so the ranges noted above each group need updating too.
std::vector<CommandDef> make_command_table() {
  std::vector<CommandDef> t;
  add_item_commands(t);
  add_ingest_commands(t);
  add_exchange_commands(t);
  return t;
}

}  // namespace

// The function-local static is built on the first call, once even if several threads call it, and
// the returned reference stays valid until the program exits.
const std::vector<ArgDef>& global_args() {
  static const std::vector<ArgDef> args = make_global_args();
  return args;
}

// Callers share one table, so pointers to its rows can be kept. The rows are moved about while the
// vector grows, but that is over before the reference is handed out.
const std::vector<CommandDef>& command_table() {
  static const std::vector<CommandDef> table = make_command_table();
  return table;
}

// Takes the command by value so that it can be moved into the result. `globals` must hold all five
// global fields, which are separate from the subcommand's own `Matches`; a missing one throws
// before a `Cli` exists. The command sits second in the braces because they follow the member
// order.
Cli cli_from_matches(const Matches& globals, Command command) {
  return Cli{globals.text("db"), std::move(command), globals.text("feeds"), globals.text("sources"),
             globals.size("concurrency"), globals.u64("timeout")};
}

// Replaces each underscore and keeps other characters as they are, so "include_junk" becomes
// "--include-junk". Two fields differing only in "_" and "-" would get the same option name.
std::string long_name(std::string_view field) {
  std::string name = "--";
  for (char c : field) name += c == '_' ? '-' : c;
  return name;
}

// Underscores stay, unlike in `long_name`: "item_url" becomes "ITEM_URL".
std::string value_name(std::string_view field) {
  return velka::text::ascii_upper(field);
}

// ---- Matches ----

void Matches::set(std::string field, std::vector<std::string> values) {
  // A second call for the same field replaces the earlier list instead of adding to it. An empty
  // list is stored as well, and that entry is what marks a defined but absent field; leaving it
  // out would turn absence into a std::logic_error.
  values_[std::move(field)] = std::move(values);
}

// Looks the field up without building a std::string, which the map's transparent comparator
// allows. The reference points into the map, so it must not be held across a `set` for the same
// field. An empty list is a valid result here; judging it is left to the caller.
const std::vector<std::string>& Matches::values(std::string_view field) const {
  const auto it = values_.find(field);
  if (it == values_.end()) throw std::logic_error("command line has no field '" + std::string(field) + "'");
  return it->second;
}

// Returns the first text and ignores later ones. An empty list is reported as the user's mistake,
// unlike the unknown field in `values`, which is a mistake in the tables.
const std::string& Matches::single(std::string_view field) const {
  const auto& v = values(field);
  if (v.empty()) throw UsageError("the following required argument was not provided: " + std::string(field));
  return v.front();
}

namespace {

template <typename T>
T converted(std::optional<T> value, std::string_view field) {
  // An empty optional means the text did not parse. That is a std::logic_error and not a
  // UsageError because the field's kind should already have refused such a text, so reaching this
  // line points to a row whose kind and accessor disagree.
  if (!value) throw std::logic_error("command-line value of '" + std::string(field) + "' does not convert");
  return *value;
}

}  // namespace

std::string Matches::text(std::string_view field) const { return single(field); }

std::optional<std::string> Matches::optional_text(std::string_view field) const {
  const auto& v = values(field);
  if (v.empty()) return std::nullopt;
  return v.front();
}

// Returns a copy of the whole list and, like the optional accessors, accepts an absent field.
std::vector<std::string> Matches::texts(std::string_view field) const { return values(field); }

std::filesystem::path Matches::path(std::string_view field) const { return std::filesystem::path(single(field)); }

// The cast loses nothing, because the static_assert near the top makes std::size_t as wide as the
// parsed 64-bit value. On a platform with a narrower std::size_t the build stops there instead of
// cutting counts short here.
std::size_t Matches::size(std::string_view field) const {
  return static_cast<std::size_t>(converted(parse_unsigned(single(field)), field));
}

std::uint64_t Matches::u64(std::string_view field) const { return converted(parse_unsigned(single(field)), field); }

std::int64_t Matches::i64(std::string_view field) const { return converted(parse_signed(single(field)), field); }

// Only absence gives std::nullopt. A text that is present but does not convert still throws, so a
// bad id cannot pass for one that was not given.
std::optional<std::int64_t> Matches::optional_i64(std::string_view field) const {
  const auto& v = values(field);
  if (v.empty()) return std::nullopt;
  return converted(parse_signed(v.front()), field);
}

// The result is a std::uint8_t, so values above 255 cannot be represented; a field that needs more
// has to change its kind, its accessor and the record's member together.
std::uint8_t Matches::byte(std::string_view field) const { return converted(parse_byte(single(field)), field); }

// Accepts exactly "true" and "false" in lower case. A fallback such as "1" or "True" in a row
// would throw here instead of being read as false.
bool Matches::flag(std::string_view field) const {
  const std::string& v = single(field);
  if (v != "true" && v != "false") throw std::logic_error("flag '" + std::string(field) + "' holds '" + v + "'");
  return v == "true";
}

}  // namespace velka::cli
