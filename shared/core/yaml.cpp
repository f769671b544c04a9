/*
 * Turns YAML text into flat node arrays and reads them back through index handles. parse_all and
 * parse_first share one loop: it checks the flow nesting, then pulls libyaml events through Parser
 * and feeds them to a TreeBuilder, one per document, up to the document's end event. The finished
 * tree moves into a Document, and a Node looks its data up by index in that tree. Links are
 * indices because the node array may move while it grows.
 */
#include "shared/core/yaml.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "shared/core/error.h"

namespace velka::yaml {

namespace detail {

struct NodeData {
  Kind kind = Kind::scalar;
  bool null = false;
  Mark mark;
  std::string text;
  std::string tag;
  std::size_t first = 0;  // children: elements, or key and value of each pair in turn
  std::size_t count = 0;  // number of children
};

// `children` holds one contiguous run per collection, written when the collection closes. For [a,
// [b, c], d] the nodes are 0 outer, 1 a, 2 inner, 3 b, 4 c, 5 d; `children` becomes 3 4 1 2 5, so
// the inner sequence has first 0 and count 2, the outer one first 2 and count 3.
struct Tree {
  std::vector<NodeData> nodes;
  std::vector<std::size_t> children;
  std::size_t root = 0;
};

}  // namespace detail

namespace {

const std::string kEmpty;

std::string at(const std::string& what, Mark m) {
  return what + " at line " + std::to_string(m.line) + ", column " + std::to_string(m.column);
}

Mark mark_of(const yaml_mark_t& m) { return Mark{m.line + 1, m.column + 1}; }

// The parser's own report of its first fault.
std::string parser_fault(const yaml_parser_t& p, std::string_view text) {
  std::string problem = p.problem != nullptr ? p.problem : "invalid YAML";
  if (p.error == YAML_READER_ERROR) {
    // The reader reports a byte offset, not a mark.
    std::size_t offset = std::min(p.problem_offset, text.size());
    std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
    std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    start = (start == std::string_view::npos || offset == 0) ? 0 : start + 1;
    return at(problem, Mark{line, offset - start + 1});
  }
  std::string out;
  if (p.context != nullptr) out = at(p.context, mark_of(p.context_mark)) + ": ";
  return out + at(problem, mark_of(p.problem_mark));
}

bool spells_null(std::string_view v) {
  return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

// Owns the libyaml parser; a copy would free the same buffers twice. libyaml reads straight from
// `text`, so those bytes must outlive this object.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    if (!yaml_parser_initialize(&parser_)) throw Error("out of memory for the YAML parser");
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event; the caller deletes it.
  yaml_event_t next() {
    yaml_event_t e;
    if (!yaml_parser_parse(&parser_, &e)) throw Error(parser_fault(parser_, text_));
    return e;
  }

 private:
  std::string_view text_;
  yaml_parser_t parser_;
};

// Deletes the event at the end of its scope, also when TreeBuilder::add throws.
struct EventGuard {
  yaml_event_t& e;
  ~EventGuard() { yaml_event_delete(&e); }
};

// Builds one document's tree from its events, on an explicit stack.
class TreeBuilder {
 public:
  // Both arguments are kept by reference and must outlive the builder. Anchors belong to the
  // builder, so an alias cannot reach into an earlier document.
  TreeBuilder(detail::Tree& tree, const ParseOptions& options) : tree_(tree), options_(options) {}

  // Handles one event inside the document; false at its end.
  bool add(const yaml_event_t& e) {
    switch (e.type) {
      case YAML_DOCUMENT_END_EVENT: return false;
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
        if (it == anchors_.end()) throw Error(at("found undefined alias", mark_of(e.start_mark)));
        // Only the index is added again, so one node can be the child of several parents.
        attach(it->second);
        return true;
      }
      case YAML_SCALAR_EVENT: {
        const auto& s = e.data.scalar;
        detail::NodeData n;
        n.kind = Kind::scalar;
        n.mark = mark_of(e.start_mark);
        n.text.assign(reinterpret_cast<const char*>(s.value), s.length);
        bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
        n.tag = s.tag != nullptr ? reinterpret_cast<const char*>(s.tag) : plain ? "?" : "!";
        // A plain ~ is null, while a quoted "~" and a !!str with nothing after it are texts.
        n.null = plain && s.tag == nullptr && spells_null(n.text);
        std::size_t index = push(std::move(n));
        anchor(s.anchor, index);
        attach(index);
        return true;
      }
      case YAML_SEQUENCE_START_EVENT:
        open(Kind::sequence, e.data.sequence_start.tag, e.data.sequence_start.anchor, e.start_mark);
        return true;
      case YAML_MAPPING_START_EVENT:
        open(Kind::mapping, e.data.mapping_start.tag, e.data.mapping_start.anchor, e.start_mark);
        return true;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: close(); return true;
      default: return true;
    }
  }

 private:
  // A collection whose end event has not come yet. Its children wait here because nested
  // collections write their own runs to the tree first.
  struct Open {
    std::size_t index;
    std::vector<std::size_t> children;
    std::string anchor;
    std::unordered_set<std::string> keys;  // with reject_duplicate_keys only
  };

  std::size_t push(detail::NodeData n) {
    tree_.nodes.push_back(std::move(n));
    return tree_.nodes.size() - 1;
  }
  void anchor(const yaml_char_t* name, std::size_t index) {
    if (name != nullptr) anchors_[reinterpret_cast<const char*>(name)] = index;
  }
  void attach(std::size_t index) {
    // With nothing open, this is the document's top node. close() pops before it attaches, so the
    // outermost collection ends up here too.
    if (open_.empty()) {
      tree_.root = index;
      return;
    }
    Open& parent = open_.back();
    // An even count means the next child is a key: in {a: 1, b: 2}, a arrives at count 0, 1 at
    // count 1 and b at count 2. Null keys and collections used as keys are not compared.
    if (options_.reject_duplicate_keys && parent.children.size() % 2 == 0 &&
        tree_.nodes[parent.index].kind == Kind::mapping) {
      const detail::NodeData& key = tree_.nodes[index];
      if (key.kind == Kind::scalar && !key.null && !parent.keys.insert(key.text).second) {
        throw Error(at("duplicate key \"" + key.text + "\"", key.mark));
      }
    }
    parent.children.push_back(index);
  }
  void open(Kind kind, const yaml_char_t* tag, const yaml_char_t* anchor_name, const yaml_mark_t& mark) {
    detail::NodeData n;
    n.kind = kind;
    n.mark = mark_of(mark);
    n.tag = tag != nullptr ? reinterpret_cast<const char*>(tag) : "?";
    std::size_t index = push(std::move(n));
    // The anchor counts from the end of its collection on, so an alias can
    // never name a collection it is inside of: the tree has no cycles.
    open_.push_back(Open{index, {}, anchor_name != nullptr ? reinterpret_cast<const char*>(anchor_name) : "", {}});
  }
  void close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    detail::NodeData& n = tree_.nodes[done.index];
    n.first = tree_.children.size();
    n.count = done.children.size();
    tree_.children.insert(tree_.children.end(), done.children.begin(), done.children.end());
    if (!done.anchor.empty()) anchors_[done.anchor] = done.index;
    attach(done.index);
  }

  detail::Tree& tree_;
  const ParseOptions& options_;
  std::vector<Open> open_;
  std::unordered_map<std::string, std::size_t> anchors_;
};

}  // namespace

// Hands a finished tree to its document.
class Builder {
 public:
  // The friend declaration in Document names velka::yaml::Builder, so this class must stay outside
  // the unnamed namespaces. The placeholder tree made by Document() is replaced here.
  static Document make(std::unique_ptr<detail::Tree> tree) {
    Document doc;
    doc.tree_ = std::move(tree);
    return doc;
  }
};

namespace {

// libyaml rescans every open flow level for each token, so its time grows
// with the square of the flow nesting; texts opening more flow collections
// than any document of ours holds are refused before it sees them. The count
// ignores quoting, so it can only overstate the depth.
constexpr std::size_t kMaxFlowDepth = 512;

void refuse_deep_flow_nesting(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '[' || c == '{') {
      // With nothing closed in between, the 512th opening bracket passes and the 513th throws.
      if (++depth > kMaxFlowDepth) {
        std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + i, '\n'));
        std::size_t start = text.rfind('\n', i);
        start = start == std::string_view::npos ? 0 : start + 1;
        throw Error(at("flow collections nested deeper than " + std::to_string(kMaxFlowDepth) + " levels",
                       Mark{line, i - start + 1}));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

// Reads documents until the stream ends or `limit` documents are read.
std::vector<Document> parse_documents(std::string_view text, std::size_t limit, const ParseOptions& options) {
  refuse_deep_flow_nesting(text);
  Parser parser(text);
  std::vector<Document> docs;
  // With a limit of 1 no event is requested after the first document's end, so a syntax fault
  // further on is not reported.
  while (docs.size() < limit) {
    yaml_event_t e = parser.next();
    EventGuard guard{e};
    if (e.type == YAML_STREAM_END_EVENT) break;
    if (e.type != YAML_DOCUMENT_START_EVENT) continue;
    auto tree = std::make_unique<detail::Tree>();
    TreeBuilder builder(*tree, options);
    for (;;) {
      yaml_event_t inner = parser.next();
      EventGuard inner_guard{inner};
      if (!builder.add(inner)) break;
    }
    docs.push_back(Builder::make(std::move(tree)));
  }
  return docs;
}

}  // namespace

std::vector<Document> parse_all(std::string_view text, const ParseOptions& options) {
  return parse_documents(text, SIZE_MAX, options);
}

std::optional<Document> parse_first(std::string_view text) {
  std::vector<Document> docs = parse_documents(text, 1, ParseOptions{});
  if (docs.empty()) return std::nullopt;
  return std::move(docs.front());
}

// ---- nodes ----

Kind Node::kind() const { return tree_->nodes[index_].kind; }
bool Node::is_null() const { return tree_->nodes[index_].null; }
const std::string& Node::text() const { return tree_->nodes[index_].text; }
const std::string& Node::tag() const { return tree_->nodes[index_].tag; }
Mark Node::mark() const { return tree_->nodes[index_].mark; }

std::size_t Node::size() const {
  const detail::NodeData& n = tree_->nodes[index_];
  return n.kind == Kind::mapping ? n.count / 2 : n.count;
}

// There is no bounds check here or in key and value: i must be below size() and the node of the
// matching kind. For a mapping with first 4, pair 1 has its key at children[6] and its value at
// children[7].
Node Node::element(std::size_t i) const { return Node(tree_, tree_->children[tree_->nodes[index_].first + i]); }
Node Node::key(std::size_t i) const { return Node(tree_, tree_->children[tree_->nodes[index_].first + 2 * i]); }
Node Node::value(std::size_t i) const {
  return Node(tree_, tree_->children[tree_->nodes[index_].first + 2 * i + 1]);
}

std::optional<Node> Node::find(std::string_view k) const {
  if (!is_mapping()) return std::nullopt;
  // A linear scan on each call. A plain null key is passed over, so find("null") matches only a
  // key that is a text, such as a quoted one.
  for (std::size_t i = 0; i < size(); ++i) {
    Node candidate = key(i);
    if (candidate.is_text() && candidate.text() == k) return value(i);
  }
  return std::nullopt;
}

const char* Node::describe() const {
  if (is_null()) return "null";
  switch (kind()) {
    case Kind::scalar: return "a scalar";
    case Kind::sequence: return "a sequence";
    case Kind::mapping: return "a mapping";
  }
  return "a node";
}

Document::Document() : tree_(std::make_unique<detail::Tree>()) {
  // An empty document: its root is a null scalar.
  detail::NodeData n;
  n.null = true;
  n.tag = "?";
  tree_->nodes.push_back(std::move(n));
}
// Defaulted here because Tree is incomplete in the header. A move hands over the tree pointer, so
// existing Nodes stay valid with the new owner; the moved-from Document has no tree and must not
// be asked for root().
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Node Document::root() const { return Node(tree_.get(), tree_->root); }

void fail_at(const Node& n, const std::string& what) { throw Error(at(what, n.mark())); }

void reject_duplicate_keys(const Node& map, std::string_view where) {
  // Checks this mapping alone, not those nested in it. The views point at texts in the tree, which
  // outlive the call; `map` must be a mapping, since key(i) counts in pairs.
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < map.size(); ++i) {
    Node k = map.key(i);
    if (!k.is_text()) continue;
    if (!seen.insert(k.text()).second) {
      std::string what = "duplicate key \"" + k.text() + "\"";
      fail_at(k, where.empty() ? what : std::string(where) + ": " + what);
    }
  }
}

}  // namespace velka::yaml
