#pragma once
// The parsed command line of velka-ti: the global values (`Cli`) and the one
// chosen subcommand with its values (`Command`). Produced by parse_cli
// (cli_parse.h), consumed by start-up and by the chosen command's flow.
//
// One record per subcommand, in the order of the command table
// (grammar.cpp); each record's fields are the subcommand's options and
// positionals in their order. Optional fields are absent (not empty) when
// not given. A flow receives its command's record (flows.h).
//
// This header stays free of CLI11, which is slow to compile; only
// cli_parse.cpp includes it.
#include <any>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace velka::cli {

struct Ingest {
  std::string feeds;
  std::string sources;
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  friend bool operator==(const Ingest&, const Ingest&) = default;
};

struct List {
  std::size_t limit = 0;
  bool include_junk = false;
  friend bool operator==(const List&, const List&) = default;
};

struct Retain {
  friend bool operator==(const Retain&, const Retain&) = default;
};

struct Export {
  std::string out;
  std::size_t limit = 0;
  bool include_junk = false;
  friend bool operator==(const Export&, const Export&) = default;
};

struct ExportIocs {
  std::string out;
  std::size_t limit = 0;
  bool include_junk = false;
  friend bool operator==(const ExportIocs&, const ExportIocs&) = default;
};

struct Stats {
  std::int64_t days = 0;
  bool include_junk = false;
  friend bool operator==(const Stats&, const Stats&) = default;
};

struct IngestTwitter {
  std::string twitter;
  std::optional<std::string> bearer;
  std::uint8_t max_results = 0;
  std::string lang;
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  friend bool operator==(const IngestTwitter&, const IngestTwitter&) = default;
};

struct IngestTwitterUsers {
  std::string twitter;
  std::optional<std::string> bearer;
  std::uint8_t max_results = 0;
  bool exclude_retweets = true;  // no command line makes these false
  bool exclude_replies = true;
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  friend bool operator==(const IngestTwitterUsers&, const IngestTwitterUsers&) = default;
};

struct AddTag {
  std::string item_url;
  std::string name;
  std::string kind;
  friend bool operator==(const AddTag&, const AddTag&) = default;
};

struct ListTags {
  std::string item_url;
  friend bool operator==(const ListTags&, const ListTags&) = default;
};

struct FindByTag {
  std::string name;
  std::int64_t days = 0;
  bool include_junk = false;
  friend bool operator==(const FindByTag&, const FindByTag&) = default;
};

struct AddArtifact {
  std::string item_url;
  std::string kind;
  std::string name;
  std::optional<std::string> file;
  std::optional<std::string> content;
  friend bool operator==(const AddArtifact&, const AddArtifact&) = default;
};

struct ListArtifacts {
  std::string item_url;
  friend bool operator==(const ListArtifacts&, const ListArtifacts&) = default;
};

struct ExportArtifacts {
  std::string kind;
  std::string out;
  std::int64_t days = 0;
  bool include_junk = false;
  std::size_t limit = 0;
  friend bool operator==(const ExportArtifacts&, const ExportArtifacts&) = default;
};

struct AutoExport {
  std::string feeds;
  std::string sources;
  std::string out_dir;
  std::int64_t days = 0;
  bool include_junk = false;
  std::optional<std::string> webhook_url;
  std::vector<std::string> webhook_header;  // in command-line order
  std::size_t concurrency = 0;
  std::uint64_t timeout = 0;
  friend bool operator==(const AutoExport&, const AutoExport&) = default;
};

struct IngestSingleFeed {
  std::string url;
  friend bool operator==(const IngestSingleFeed&, const IngestSingleFeed&) = default;
};

struct IngestSingle {
  std::string url;
  std::optional<std::string> source;
  friend bool operator==(const IngestSingle&, const IngestSingle&) = default;
};

struct IocAdd {
  std::string value;
  std::optional<std::string> type;
  std::optional<std::int64_t> item_id;
  friend bool operator==(const IocAdd&, const IocAdd&) = default;
};

struct IocImport {
  std::string file;
  std::optional<std::int64_t> item_id;
  friend bool operator==(const IocImport&, const IocImport&) = default;
};

struct IngestYesterdayOnly {
  friend bool operator==(const IngestYesterdayOnly&, const IngestYesterdayOnly&) = default;
};

struct IngestOther {
  std::string dir;
  std::string kind;
  friend bool operator==(const IngestOther&, const IngestOther&) = default;
};

struct ExtractIocsFromRules {
  friend bool operator==(const ExtractIocsFromRules&, const ExtractIocsFromRules&) = default;
};

struct EnrichIocs {
  friend bool operator==(const EnrichIocs&, const EnrichIocs&) = default;
};

struct ExportStix {
  std::string out;
  friend bool operator==(const ExportStix&, const ExportStix&) = default;
};

struct ExportIocsCsv {
  std::string out;
  friend bool operator==(const ExportIocsCsv&, const ExportIocsCsv&) = default;
};

struct SummarizeBatch {
  friend bool operator==(const SummarizeBatch&, const SummarizeBatch&) = default;
};

struct SummarizeOne {
  std::int64_t id = 0;
  friend bool operator==(const SummarizeOne&, const SummarizeOne&) = default;
};

struct UpdateTechniques {
  std::int64_t id = 0;
  friend bool operator==(const UpdateTechniques&, const UpdateTechniques&) = default;
};

// The values of `taxii-serve`. The database path and API key fall back to
// the environment in the serve flow, not here: absent means "not given".
struct TaxiiServeArgs {
  std::string bind;
  std::optional<std::string> api_key;
  std::optional<std::string> db_path;
  friend bool operator==(const TaxiiServeArgs&, const TaxiiServeArgs&) = default;
};

struct TaxiiServe {
  TaxiiServeArgs args;
  friend bool operator==(const TaxiiServe&, const TaxiiServe&) = default;
};

struct IngestStix {
  std::filesystem::path path;
  std::string source;
  std::string source_url;
  friend bool operator==(const IngestStix&, const IngestStix&) = default;
};

struct BulkImportIocs {
  std::filesystem::path path;
  std::string source;
  std::string source_url;
  friend bool operator==(const BulkImportIocs&, const BulkImportIocs&) = default;
};

struct TaxiiIngest {
  std::string server;
  std::string api_root;
  std::string collection;
  std::string db_path;
  std::string api_key;  // empty when not given
  friend bool operator==(const TaxiiIngest&, const TaxiiIngest&) = default;
};

struct IngestPdfUrl {
  std::string url;
  std::optional<std::string> source;
  friend bool operator==(const IngestPdfUrl&, const IngestPdfUrl&) = default;
};

struct BackfillTags {
  std::optional<std::int64_t> days;
  friend bool operator==(const BackfillTags&, const BackfillTags&) = default;
};

struct ResetDb {
  friend bool operator==(const ResetDb&, const ResetDb&) = default;
};

struct Cli;
struct Startup;

// The chosen subcommand: its record and the flow that runs it. The row of
// the command table that parsed it sets the flow; a command made from a
// bare record (as tests do) compares by value and cannot run.
class Command {
 public:
  using Run = void (*)(const Cli&, Startup&);

  Command() = default;
  // Implicit, so that a record can stand where a command is expected.
  template <class Record>
    requires(!std::is_same_v<std::remove_cvref_t<Record>, Command>)
  Command(Record record, Run run = nullptr)
      : record_(std::move(record)), same_(&same_record<Record>), run_(run) {}

  // The record of type `Record`; a std::logic_error when this command holds another.
  template <class Record>
  const Record& as() const {
    if (const Record* r = std::any_cast<Record>(&record_)) return *r;
    throw std::logic_error(std::string("command record is not a ") + typeid(Record).name());
  }
  const std::type_info& type() const { return record_.type(); }
  // The flow this command runs; nullptr for a bare record.
  Run flow() const { return run_; }

  // Runs the flow; a std::logic_error for a command no table row made.
  void run(const Cli& cli, Startup& startup) const {
    if (run_ == nullptr) throw std::logic_error("command without a flow");
    run_(cli, startup);
  }

  friend bool operator==(const Command& a, const Command& b) {
    return a.type() == b.type() && (a.same_ == nullptr || a.same_(a.record_, b.record_));
  }

 private:
  template <class Record>
  static bool same_record(const std::any& a, const std::any& b) {
    return *std::any_cast<Record>(&a) == *std::any_cast<Record>(&b);
  }

  std::any record_;
  bool (*same_)(const std::any&, const std::any&) = nullptr;
  Run run_ = nullptr;
};

// The whole command line. The global options are the ones written before the
// subcommand name; same-named options after it fill the subcommand's fields.
struct Cli {
  std::string db;            // as passed; start-up resolves it
  Command command;
  std::string feeds;         // feed list path
  std::string sources;       // source metadata path
  std::size_t concurrency = 0;  // bound of parallel feed tasks (may be 0)
  std::uint64_t timeout = 0;    // total HTTP request timeout, seconds
  friend bool operator==(const Cli&, const Cli&) = default;
};

}  // namespace velka::cli
