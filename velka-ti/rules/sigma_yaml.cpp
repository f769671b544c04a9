// The YAML side of Sigma rules: the test that decides whether a candidate
// is one, and its title as the display name.
//
// The candidates are read with the YAML reader's event interface rather
// than as a node tree: only the top-level keys and the title are needed, a
// repeated key can stop the reading at once (the detection windows of a
// text with many "detection:" lines overlap and each holds the key many
// times), aliases are never expanded, and no tree is walked recursively.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "shared/core/text.h"
#include "velka-ti/rules/rule_harvest.h"
#include "velka-ti/rules/rule_scan.h"

namespace velka::rules {

namespace {

// What one YAML document tells about a Sigma rule.
struct TopLevel {
  bool is_map = false;
  std::set<std::string> keys;  // top-level keys that are scalars
  // The scalar under the top-level key "title" (tag, text), when it is one.
  std::optional<std::pair<std::string, std::string>> title;
};

struct RepeatedKey {};

// Collects TopLevel from the events of one document. A mapping holds each
// key once; the reader itself keeps both pairs of a repeated key, so one is
// refused here (RepeatedKey), at any depth.
class TopLevelReader : public YAML::EventHandler {
 public:
  TopLevel result;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { node(nullptr); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    auto it = anchored_.find(anchor);
    node(it == anchored_.end() ? nullptr : &it->second);
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Scalar s{tag, value};
    if (anchor != YAML::NullAnchor) anchored_[anchor] = s;
    node(&s);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {
    node(nullptr);
    open_.push_back(Frame{false, true, {}});
  }
  void OnSequenceEnd() override { open_.pop_back(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    if (open_.empty()) result.is_map = true;
    node(nullptr);
    open_.push_back(Frame{true, true, {}});
  }
  void OnMapEnd() override { open_.pop_back(); }

 private:
  using Scalar = std::pair<std::string, std::string>;  // tag, text
  struct Frame {
    bool is_map;
    bool at_key;  // for a mapping: the next node is a key
    std::set<std::string> keys;
  };

  // Called once for every node as it starts; `scalar` when it is one.
  void node(const Scalar* scalar) {
    if (open_.empty()) return;  // the document's root
    Frame& f = open_.back();
    if (!f.is_map) return;
    const bool top = open_.size() == 1;
    if (f.at_key) {
      f.at_key = false;
      last_key_.reset();
      if (!scalar) return;
      if (!f.keys.insert(scalar->second).second) throw RepeatedKey{};
      if (top) {
        result.keys.insert(scalar->second);
        last_key_ = scalar->second;
      }
      return;
    }
    f.at_key = true;
    if (top && last_key_ == "title" && scalar) result.title = *scalar;
  }

  std::vector<Frame> open_;
  std::optional<std::string> last_key_;
  std::map<YAML::anchor_t, Scalar> anchored_;
};

// `text` read as exactly one YAML document; none for invalid YAML, a
// repeated key, no document or several.
std::optional<TopLevel> read_single_document(std::string_view text) {
  try {
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    TopLevelReader reader;
    if (!parser.HandleNextDocument(reader)) return std::nullopt;
    TopLevelReader second;
    if (parser.HandleNextDocument(second)) return std::nullopt;
    return std::move(reader.result);
  } catch (...) {
    // YAML::Exception for bad documents (DeepRecursion for absurd nesting),
    // RepeatedKey, and whatever else the reader throws: not a document.
    return std::nullopt;
  }
}

// True when a scalar is text rather than a null, boolean or number of the
// YAML core schema: quoted scalars and "!!str" always are, plain ones unless
// they spell one of those.
bool is_string_scalar(const std::string& tag, const std::string& value) {
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return true;
  static const Regex non_string(
      R"(^(?:~|null|Null|NULL|true|True|TRUE|false|False|FALSE|[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+|)"
      R"([-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$)");
  return !non_string.search(value);
}

}  // namespace

bool is_sigma_rule(std::string_view text) {
  if (text.find("\ndetection:") == std::string_view::npos &&
      !text::trim_start(text).starts_with("detection:")) {
    return false;
  }
  const std::optional<TopLevel> doc = read_single_document(text);
  return doc && doc->is_map && doc->keys.count("detection") &&
         (doc->keys.count("title") || doc->keys.count("logsource"));
}

namespace detail {

std::string sigma_rule_name(std::string_view rule) {
  if (const std::optional<TopLevel> doc = read_single_document(rule); doc && doc->is_map && doc->title) {
    const auto& [tag, value] = *doc->title;
    const std::string_view t = text::trim(value);
    if (is_string_scalar(tag, value) && !t.empty()) return std::string(t);
  }
  static const LineStartPattern fallback(R"((?mi)title\s*:\s*["']?([^"'\n\r]+)["']?\s*$)", "tT");
  if (auto m = fallback.first(rule)) {
    const std::string_view t = text::trim(m->str(1));
    if (!t.empty()) return std::string(t);
  }
  return "sigma_rule";
}

}  // namespace detail

}  // namespace velka::rules
