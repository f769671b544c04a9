// The only translation unit that includes CLI11 (it is slow to compile).
//
// The grammar tables (grammar.h) are turned into a CLI11 definition in which
// every value is kept as text; CLI11 only splits the command line into
// options, flags and positionals, and the kinds are checked by our own
// validators and converted by `Matches`. Where CLI11 behaves differently
// from the grammar, the arguments are prepared before CLI11 sees them
// (prepare_arguments) or its error is reworded (describe_missing_subcommand).
#include "velka-ti/cli/cli_parse.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>

#include "shared/core/text.h"
#include "velka-ti/cli/grammar.h"

namespace velka::cli {

namespace {

constexpr const char* kProgram = "velka-ti";
// VELKA_VERSION comes from the project version in CMake.
constexpr const char* kVersion = "v" VELKA_VERSION;
constexpr const char* kAbout = "Velka Cyber Threat Intelligence";

struct BoundArg {
  const ArgDef* def;
  CLI::Option* option;
  std::optional<std::string> env_value;  // read when the definition was built
};

struct BoundCommand {
  const CommandDef* def;
  CLI::App* app;
  std::vector<BoundArg> args;
};

struct Definition {
  std::unique_ptr<CLI::App> app;
  std::vector<BoundArg> globals;
  std::vector<BoundCommand> commands;  // in table order
  CLI::App* help = nullptr;            // the `help` subcommand
  CLI::Option* help_topic = nullptr;   // its optional subcommand name
};

BoundArg add_arg(CLI::App& app, const ArgDef& def) {
  BoundArg bound{&def, nullptr, std::nullopt};
  if (def.env != nullptr) {
    if (const char* v = std::getenv(def.env)) bound.env_value = v;
  }
  const std::string help = def.help != nullptr ? def.help : "";
  CLI::Option* opt = nullptr;
  if (def.kind == Kind::Flag) {
    opt = app.add_flag(long_name(def.field))->description(help);
  } else if (def.place == Place::Positional) {
    opt = app.add_option(value_name(def.field))->description(help);
  } else {
    opt = app.add_option(long_name(def.field))->description(help)->type_name(value_name(def.field));
  }
  // Without a variable CLI11 keeps every occurrence's text in results();
  // the default policy refuses a repeated single-valued option.
  if (def.kind == Kind::TextList) opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  const bool required = def.need == Need::Required && !bound.env_value;
  opt->required(required);
  if (def.kind != Kind::Flag && def.fallback != nullptr) opt->default_str(def.fallback);
  if (def.kind == Kind::Unsigned || def.kind == Kind::Signed || def.kind == Kind::Byte) {
    const Kind kind = def.kind;
    opt->check(CLI::Validator([kind](std::string& v) { return value_error(kind, v); }, ""));
  }
  // The environment is read here rather than by CLI11 at parse time, so the
  // help mentions the variable by hand.
  if (def.env != nullptr) {
    opt->option_text(value_name(def.field) + (required ? " REQUIRED" : "") + " (Env:" + def.env + ")");
  }
  bound.option = opt;
  return bound;
}

std::vector<BoundArg> add_args(CLI::App& app, const std::vector<ArgDef>& defs) {
  std::vector<BoundArg> bound;
  for (const ArgDef& def : defs) bound.push_back(add_arg(app, def));
  return bound;
}

Definition build_definition() {
  Definition d;
  d.app = std::make_unique<CLI::App>(kAbout, kProgram);
  CLI::App& app = *d.app;
  app.set_version_flag("-V,--version", version_text());
  d.globals = add_args(app, global_args());
  for (const CommandDef& def : command_table()) {
    CLI::App* sub = app.add_subcommand(def.name, def.about);
    d.commands.push_back(BoundCommand{&def, sub, add_args(*sub, def.args)});
  }
  d.help = app.add_subcommand("help", "Print this message or the help of the given subcommand");
  d.help_topic = d.help->add_option("COMMAND")->description("The subcommand whose help to print");
  // Set after the subcommands were added: CLI11 copies this limit into
  // subcommands created later, and there it would read words as subcommands.
  app.require_subcommand(1);
  return d;
}

std::vector<const CLI::App*> all_apps(const Definition& d) {
  std::vector<const CLI::App*> apps{d.app.get(), d.help};
  for (const BoundCommand& c : d.commands) apps.push_back(c.app);
  return apps;
}

// Long names of every option that takes no value, anywhere in the definition.
std::set<std::string> flag_names(const Definition& d) {
  std::set<std::string> flags;
  std::set<std::string> valued;
  for (const CLI::App* app : all_apps(d)) {
    for (const CLI::Option* opt : app->get_options()) {
      auto& into = opt->get_items_expected_max() == 0 ? flags : valued;
      for (const std::string& name : opt->get_lnames()) into.insert(name);
    }
  }
  for (const std::string& name : flags) {
    // Invariant: prepare_arguments can refuse "--NAME=VALUE" without knowing
    // which command is being parsed only because no flag name is also valued.
    if (valued.count(name) != 0) throw std::logic_error("--" + name + " is both a flag and a valued option");
  }
  return flags;
}

// Checks and prepares the arguments for CLI11, which would
//  - take "--flag=VALUE" as an override of the flag (our flags take no value),
//  - read "--opt=" as "--opt" and consume the next word as the value, where
//    the grammar means the empty text,
//  - end the subcommand at a "++" word,
//  - pass bytes that are not UTF-8 through unchecked.
// CLI11 has no setting for the last three, and its disable_flag_override()
// still takes "--flag=true" and "--flag=", so these checks are ours; the
// splitting of "--name=value" is CLI11's own.
// Returns the arguments in the reversed order CLI11's parse expects.
std::vector<std::string> prepare_arguments(const std::vector<std::string>& args, const std::set<std::string>& flags) {
  std::vector<std::string> out;
  bool positional_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!velka::text::is_valid_utf8(a)) throw UsageError("argument " + std::to_string(i + 1) + " is not valid UTF-8");
    std::string name, value;
    if (!positional_only && a.find('=') != std::string::npos && CLI::detail::split_long(a, name, value) &&
        !name.empty()) {
      if (flags.count(name) != 0)
        throw UsageError("unexpected value '" + value + "' for '--" + name + "' found; no more were expected");
      if (value.empty()) {
        out.push_back("--" + name);
        out.push_back("");
        continue;
      }
    }
    // "++" would end the subcommand and let the top-level options follow it.
    // As an option's value it can still be written joined: "--name=++".
    if (!positional_only && a == "++") throw UsageError("unexpected argument '++' found");
    if (a == "--") positional_only = true;
    out.push_back(a);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

Matches matches_of(const std::vector<BoundArg>& args) {
  Matches m;
  for (const BoundArg& a : args) {
    std::vector<std::string> values;
    if (a.option->count() > 0) {
      if (a.def->kind == Kind::Flag)
        values = {"true"};
      else
        values = a.option->results();
    } else if (a.env_value) {
      if (!velka::text::is_valid_utf8(*a.env_value))
        throw UsageError(std::string("the value of ") + a.def->env + " is not valid UTF-8");
      values = {*a.env_value};
    } else if (a.def->fallback != nullptr) {
      values = {a.def->fallback};
    }
    m.set(a.def->field, std::move(values));
  }
  return m;
}

// The command the error belongs to (the deepest one named) and its full name.
std::pair<const CLI::App*, std::string> current_command(const CLI::App& top) {
  const CLI::App* at = &top;
  std::string name = top.get_name();
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    name += " " + at->get_name();
  }
  return {at, name};
}

ParseExit usage_error(std::ostream& err, const CLI::App& top, const std::string& message) {
  const auto [at, name] = current_command(top);
  err << "error: " << message << "\n\n";
  // The definition keeps CLI11's stock formatter, the one that can print a usage line alone.
  if (const auto* f = dynamic_cast<const CLI::Formatter*>(at->get_formatter().get())) err << f->make_usage(at, name);
  err << "\nRun with --help for more information.\n";
  return ParseExit{2};
}

// CLI11 reports every command line without a known subcommand as "A
// subcommand is required", also when an unknown one was named.
std::string describe_missing_subcommand(const CLI::App& top) {
  const std::vector<std::string> rest = top.remaining();
  for (const std::string& word : rest) {
    if (word.empty() || word.front() != '-') return "unrecognized subcommand '" + word + "'";
  }
  if (!rest.empty()) return "unexpected argument '" + rest.front() + "' found";
  return "a subcommand is required but one was not provided";
}

// CLI11 lists all leftover words, in an order of its own; name the first one
// the named command could not place.
std::string describe_extras(const CLI::App& top) {
  std::vector<const CLI::App*> chain{&top};
  while (!chain.back()->get_subcommands().empty()) chain.push_back(chain.back()->get_subcommands().front());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::vector<std::string> rest = (*it)->remaining();
    if (!rest.empty()) return "unexpected argument '" + rest.front() + "' found";
  }
  return "unexpected argument found";
}

std::string top_help(const CLI::App& top) {
  // Not top.help(): that prints the help of the subcommand that was named.
  return top.get_formatter()->make_help(&top, top.get_name(), CLI::AppFormatMode::Normal);
}

ParseResult print_help_topic(const Definition& d, std::ostream& out, std::ostream& err) {
  if (d.help_topic->count() == 0) {
    out << top_help(*d.app);
    return ParseExit{0};
  }
  const std::string& topic = d.help_topic->results().front();
  for (const CLI::App* app : all_apps(d)) {
    if (app != d.app.get() && app->get_name() == topic) {
      out << app->help(d.app->get_name());
      return ParseExit{0};
    }
  }
  return usage_error(err, *d.app, "unrecognized subcommand '" + topic + "'");
}

ParseResult converted(const Definition& d, std::ostream& out, std::ostream& err) {
  const CLI::App* chosen = d.app->get_subcommands().front();  // require_subcommand(1)
  if (chosen == d.help) return print_help_topic(d, out, err);
  for (const BoundCommand& c : d.commands) {
    if (c.app != chosen) continue;
    Matches globals = matches_of(d.globals);
    Command command = c.def->read(matches_of(c.args));
    return cli_from_matches(globals, std::move(command));
  }
  throw std::logic_error(std::string("the subcommand '") + chosen->get_name() + "' wasn't recognized");
}

}  // namespace

std::string version_text() { return std::string(kProgram) + " " + kVersion; }

ParseResult parse_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Definition d = build_definition();
  CLI::App& app = *d.app;
  if (args.empty()) {
    err << top_help(app);
    return ParseExit{2};
  }
  try {
    app.parse(prepare_arguments(args, flag_names(d)));
    return converted(d, out, err);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return ParseExit{0};
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return ParseExit{0};
  } catch (const CLI::RequiredError& e) {
    if (app.get_subcommands().empty()) return usage_error(err, app, describe_missing_subcommand(app));
    return usage_error(err, app, e.what());
  } catch (const CLI::ExtrasError&) {
    return usage_error(err, app, describe_extras(app));
  } catch (const CLI::ParseError& e) {
    return usage_error(err, app, e.what());
  } catch (const UsageError& e) {
    return usage_error(err, app, e.what());
  }
}

}  // namespace velka::cli
