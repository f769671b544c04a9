#pragma once
// The command-line grammar of velka-ti as data: the global options and the
// 35 subcommands. A subcommand's row holds its name, help, fields (each with
// its place, kind, requirement, default and help) and its flow; the order of
// command_table() is the order of the subcommand list in the help.
//
// This header is CLI11-free; cli_parse.cpp turns the tables into a CLI11
// definition and the parse back into `Matches`.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velka-ti/cli/arg_values.h"
#include "velka-ti/cli/commands.h"

namespace velka::cli {

// A command line the grammar refuses; parse_cli reports it with exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Place { Option, Positional };
enum class Need { Optional, Required };

// One field of a command. The long option is "--" plus the field with "_"
// turned into "-"; the value name is the field in upper case. A field with
// neither a default nor a requirement is absent when not given.
struct ArgDef {
  const char* field;
  Place place;
  Kind kind;
  Need need;
  const char* fallback;  // default text, converted like a given value; nullptr: none
  const char* help;      // nullptr: none
  const char* env = nullptr;  // environment fallback, read when the definition is built
};

// The values of one parsed command, keyed by field. Each accessor converts
// the stored text to the field's type; an absent value of a non-optional
// field is a UsageError, a field the table does not define or a text that
// does not convert is a std::logic_error (the tables and records disagree).
class Matches {
 public:
  // `values`: the texts given on the command line, else the fallback; empty when absent.
  void set(std::string field, std::vector<std::string> values);

  std::string text(std::string_view field) const;
  std::optional<std::string> optional_text(std::string_view field) const;
  std::vector<std::string> texts(std::string_view field) const;
  std::filesystem::path path(std::string_view field) const;
  std::size_t size(std::string_view field) const;  // a count held as std::size_t
  std::uint64_t u64(std::string_view field) const;
  std::int64_t i64(std::string_view field) const;
  std::optional<std::int64_t> optional_i64(std::string_view field) const;
  std::uint8_t byte(std::string_view field) const;
  bool flag(std::string_view field) const;

 private:
  const std::vector<std::string>& values(std::string_view field) const;
  const std::string& single(std::string_view field) const;

  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

// One subcommand. `read` turns the parsed values into the command's record,
// bound to `run`, which hands that record to the flow (see command()).
struct CommandDef {
  const char* name;
  const char* about;
  std::vector<ArgDef> args;
  Command (*read)(const Matches&);
  Command::Run run;
};

namespace detail {

template <class Flow>
struct FlowRecord;
template <class Record>
struct FlowRecord<void (*)(const Cli&, const Record&, Startup&)> {
  using type = Record;
};

template <auto Flow>
void run_flow(const Cli& cli, Startup& startup) {
  using Record = typename FlowRecord<decltype(Flow)>::type;
  Flow(cli, cli.command.as<Record>(), startup);
}

}  // namespace detail

// The row of a subcommand whose values `read` (a lambda without captures
// taking `const Matches&`) makes into the record that `Flow` takes.
template <auto Flow, class Read>
CommandDef command(const char* name, const char* about, std::vector<ArgDef> args, Read) {
  using Record = typename detail::FlowRecord<decltype(Flow)>::type;
  static_assert(std::is_same_v<std::invoke_result_t<Read, const Matches&>, Record>,
                "the row must read the record its flow takes");
  return CommandDef{name, about, std::move(args),
                    [](const Matches& m) { return Command(Read{}(m), &detail::run_flow<Flow>); },
                    &detail::run_flow<Flow>};
}

// The global options, in help order: --db, --feeds, --sources, --concurrency, --timeout.
const std::vector<ArgDef>& global_args();
// The 35 subcommands in registration order.
const std::vector<CommandDef>& command_table();
// Builds the record from the global values and the read subcommand.
Cli cli_from_matches(const Matches& globals, Command command);

std::string long_name(std::string_view field);   // "out_dir" -> "--out-dir"
std::string value_name(std::string_view field);  // "out_dir" -> "OUT_DIR"

}  // namespace velka::cli
