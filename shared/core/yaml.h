#pragma once
// The one YAML reader of the program: strict YAML 1.1 over libyaml, read
// into a small document tree whose nodes carry their line and column.
//
// Strictness is libyaml's own: a plain line without ":" after a mapping
// entry, a tab in indentation, an unclosed flow collection and the like fail
// the parse; so do flow collections ("[", "{") nested deeper than 512 levels.
// Every error is a velka::Error of the form
// "<problem> at line L, column C" (lines and columns counted from 1), with
// the parser's context first when it gives one ("while parsing a block
// mapping at line 1, column 1: did not find expected key at line 2,
// column 3"). Shape errors of the callers use the same form (fail_at).
//
// Scalars keep their text exactly as written (escapes resolved); no value is
// converted. An alias is the node its anchor names, never a copy. Nodes
// live in one array per document, so depth costs heap, not call stack, in
// parsing and in destruction alike.
//
// Thread-safety: documents are plain values; distinct objects may be used
// from distinct threads, and a const document from several.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velka::yaml {

enum class Kind : std::uint8_t { scalar, sequence, mapping };

struct Mark {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, in bytes
};

namespace detail {
struct Tree;
}

// A handle on one node of a document; valid while the document lives.
class Node {
 public:
  Kind kind() const;
  bool is_scalar() const { return kind() == Kind::scalar; }
  bool is_sequence() const { return kind() == Kind::sequence; }
  bool is_mapping() const { return kind() == Kind::mapping; }
  // A plain, untagged scalar that spells no value: "", "~", "null", "Null"
  // or "NULL" (an empty value in a mapping or sequence is one).
  bool is_null() const;
  // A scalar that is a text: not null (see is_null).
  bool is_text() const { return is_scalar() && !is_null(); }

  // Scalar text as written; empty for collections.
  const std::string& text() const;
  // The node's tag: the resolved tag when one is written ("!!str" reads
  // "tag:yaml.org,2002:str"), else "!" for a quoted or block scalar and "?"
  // for a plain scalar or an untagged collection.
  const std::string& tag() const;
  Mark mark() const;

  // Elements of a sequence, pairs of a mapping (0 for scalars).
  std::size_t size() const;
  Node element(std::size_t i) const;
  Node key(std::size_t i) const;
  Node value(std::size_t i) const;
  // The value of the first pair whose key is the text scalar `key`.
  std::optional<Node> find(std::string_view key) const;

  // "null", "a scalar", "a sequence" or "a mapping".
  const char* describe() const;

 private:
  friend class Document;
  Node(const detail::Tree* tree, std::size_t index) : tree_(tree), index_(index) {}
  const detail::Tree* tree_;
  std::size_t index_;
};

class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  Node root() const;

 private:
  friend class Builder;
  std::unique_ptr<detail::Tree> tree_;
};

struct ParseOptions {
  // A text key given twice in one mapping, at any depth, fails the parse
  // where it stands ("duplicate key "K" at line L, column C"), so that the
  // rest of a long text is not read.
  bool reject_duplicate_keys = false;
};

// Every document of `text` (UTF-8), in order; none for an empty stream or
// one of comments only. Throws velka::Error on the first fault anywhere.
std::vector<Document> parse_all(std::string_view text, const ParseOptions& options = {});
// The first document only; the text after its end is not read. No value
// when the stream holds no document. Throws velka::Error.
std::optional<Document> parse_first(std::string_view text);

// "<what> at line L, column C" for the place of `n`.
[[noreturn]] void fail_at(const Node& n, const std::string& what);
// Refuses a text key given twice in mapping `map`: "<where>: duplicate key
// "K"" (without "<where>: " when `where` is empty) at the later key.
void reject_duplicate_keys(const Node& map, std::string_view where);

}  // namespace velka::yaml
