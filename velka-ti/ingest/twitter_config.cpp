/*
 * Turns YAML text into a TwitterConfig and settles which bearer token applies. Each value passes
 * through a typed reader, which first settles the scalar's kind from its tag or spelling and gives
 * nothing when the kind does not fit. A value of the wrong type is therefore dropped quietly,
 * while an unreadable file or broken syntax still throws.
 */
#include "velka-ti/ingest/twitter_config.h"

#include <sys/stat.h>

#include <charconv>
#include <ostream>

#include "shared/core/file.h"
#include "shared/core/regex.h"
#include "shared/core/text.h"
#include "shared/core/yaml.h"

namespace velka::ingest {

namespace {

enum class ScalarKind { text, integer, floating, boolean, null };

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// The kind a plain (unquoted, untagged) scalar resolves to, by the core
// schema of YAML.
ScalarKind resolve_plain(const std::string& s) {
  // The empty last alternative makes a key with no value null, so it counts as absent and not as
  // an empty text.
  static const Regex kNull(R"(^(?:~|null|Null|NULL|)\z)");
  // Words such as yes, no and on are not listed, so a plain "lang: no" stays a text and can be
  // used as a language code.
  static const Regex kBool(R"(^(?:true|True|TRUE|false|False|FALSE)\z)");
  static const Regex kInt(R"(^(?:[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)\z)");
  static const Regex kFloat(
      R"(^(?:[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))\z)");
  if (kNull.search(s)) return ScalarKind::null;
  if (kBool.search(s)) return ScalarKind::boolean;
  // Must be tried before the float pattern, which matches bare digits too: a plain 80 would
  // otherwise become floating and count_of would drop it.
  if (kInt.search(s)) return ScalarKind::integer;
  if (kFloat.search(s)) return ScalarKind::floating;
  return ScalarKind::text;
}

ScalarKind kind_of(const yaml::Node& n) {
  const std::string& tag = n.tag();
  if (tag == "!") return ScalarKind::text;  // quoted or block scalar
  // The short form !!int stands for "tag:yaml.org,2002:int"; cutting the prefix leaves "int", and
  // the scalar's own spelling is not looked at here.
  if (tag.starts_with(kTagPrefix)) {
    const std::string_view name = std::string_view(tag).substr(kTagPrefix.size());
    if (name == "str") return ScalarKind::text;
    if (name == "int") return ScalarKind::integer;
    if (name == "float") return ScalarKind::floating;
    if (name == "bool") return ScalarKind::boolean;
    if (name == "null") return ScalarKind::null;
  }
  // Plain, or a tag of no known type: the text decides.
  return resolve_plain(n.text());
}

std::optional<std::string> text_of(const std::optional<yaml::Node>& n) {
  if (!n || !n->is_scalar() || kind_of(*n) != ScalarKind::text) return std::nullopt;
  return n->text();
}

std::vector<std::string> texts_of(const std::optional<yaml::Node>& n) {
  std::vector<std::string> out;
  if (!n || !n->is_sequence()) return out;
  for (std::size_t i = 0; i < n->size(); ++i) {
    // Entries that are not texts leave no gap, so the result may be shorter than the sequence but
    // keeps its order.
    if (auto t = text_of(n->element(i))) out.push_back(std::move(*t));
  }
  return out;
}

std::optional<bool> bool_of(const std::optional<yaml::Node>& n) {
  if (!n || !n->is_scalar() || kind_of(*n) != ScalarKind::boolean) return std::nullopt;
  const std::string& t = n->text();
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;  // a tagged !!bool that spells no boolean
}

// Only a decimal whole number that is not negative; anything else (a
// negative number, a fraction, a quoted number) counts as absent.
std::optional<std::uint64_t> count_of(const std::optional<yaml::Node>& n) {
  if (!n || !n->is_scalar() || kind_of(*n) != ScalarKind::integer) return std::nullopt;
  std::string_view t = n->text();
  // std::from_chars accepts no leading plus sign, so "+80" is cut to "80" first.
  if (t.starts_with('+')) t.remove_prefix(1);
  // The integer kind also covers -5, 0x50 and 0o17, and a tag can put it on any spelling; whatever
  // is not purely decimal digits ends here as absent.
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // On overflow from_chars leaves v at 0, so the largest value is returned instead:
  // 18446744073709551616 gives UINT64_MAX, not 0.
  if (ec != std::errc() || end != t.data() + t.size()) return UINT64_MAX;  // beyond 64 bits
  return v;
}

}  // namespace

TwitterConfig parse_twitter_yaml(std::string_view text) {
  TwitterConfig c;
  std::optional<yaml::Document> doc = yaml::parse_first(text);
  if (!doc || !doc->root().is_mapping()) return c;
  const yaml::Node root = doc->root();
  c.hashtags = texts_of(root.find("hashtags"));
  c.accounts = texts_of(root.find("accounts"));
  c.users = texts_of(root.find("users"));
  c.lang = text_of(root.find("lang"));
  c.max_results = count_of(root.find("max_results"));
  c.bearer = text_of(root.find("bearer"));
  c.exclude_retweets = bool_of(root.find("exclude_retweets"));
  c.exclude_replies = bool_of(root.find("exclude_replies"));
  return c;
}

TwitterConfig load_twitter_file(const std::filesystem::path& path, std::ostream& err) {
  TwitterConfig c = parse_twitter_yaml(read_text_file(path));
  struct stat st {};
  // The mode is only looked at when a token was read, and a failed stat just drops the warning.
  // Mode 0640 has the group read bit and warns; 0600 does not.
  if (c.bearer && ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    err << "[twitter] warning: " << text::for_terminal(path.string())
        << " holds a bearer token and is readable by group or others (chmod 600 it)\n";
  }
  return c;
}

std::optional<std::string> resolve_twitter_bearer(const std::optional<std::string>& option,
                                                  const TwitterConfig& config,
                                                  const std::optional<std::string>& env_bearer) {
  if (option) return option;
  if (config.bearer) return config.bearer;
  return env_bearer;
}

}  // namespace velka::ingest
