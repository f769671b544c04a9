#pragma once
// The one strict JSON reader of the program, for files whose format leaves
// no room for guessing (the reference packs, STIX bundles). On top of RFC
// 8259 syntax it rejects a leading byte-order mark, anything but white space
// after the root value, and nesting deeper than a fixed limit; duplicate keys
// are rejected or recorded (see DuplicateKeys). Every error is a velka::Error
// that names the first fault and its place: "line L, column C (byte B)",
// lines and columns counted from 1 in bytes, the byte offset from 0.
//
// Record (below) reads one record of such a document by field name, or as an
// array of its field values in declaration order, with the type rules those
// formats share.
//
// Thread-safety: documents and records are plain values; distinct objects
// may be used from distinct threads.
#include <cstddef>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/core/error.h"

namespace velka::json {

template <class Json>
class BasicDocument;
struct ParseOptions;

namespace detail {
// parse_document without places: offset_of() is always npos, duplicates are
// recorded at offset 0, line_starts_ is empty and errors carry no place.
template <class Json>
BasicDocument<Json> parse_document_unplaced(std::string_view text, const ParseOptions& options);
}  // namespace detail

enum class DuplicateKeys {
  reject,  // a key given twice in one object fails the parse
  record,  // the first value is kept; later ones are dropped and recorded
};

struct ParseOptions {
  DuplicateKeys duplicates = DuplicateKeys::reject;
  // Objects and arrays nested deeper than this fail the parse, so that no
  // later recursive walk over the value can exhaust the stack.
  std::size_t max_depth = 512;
};

// A parsed text. Json is nlohmann::json (keys sorted) or
// nlohmann::ordered_json (keys in the order of the text).
template <class Json>
class BasicDocument {
 public:
  const Json& root() const { return root_; }
  Json& root() { return root_; }

  // Byte offset of the '{' or '[' that opens `container`, a value inside
  // root(); npos for scalars and for values not from this document.
  std::size_t offset_of(const Json& container) const;
  // Byte offset just after the second occurrence of `key` in `object` when
  // the key was given more than once (DuplicateKeys::record); npos otherwise.
  std::size_t duplicate_offset(const Json& object, std::string_view key) const;
  // "line L, column C (byte B)" for a byte offset of the parsed text.
  std::string place(std::size_t offset) const;

 private:
  template <class>
  friend class DomBuilder;
  template <class J>
  friend BasicDocument<J> parse_document(std::string_view, const ParseOptions&);
  template <class J>
  friend BasicDocument<J> detail::parse_document_unplaced(std::string_view, const ParseOptions&);

  Json root_;
  std::unordered_map<const void*, std::size_t> offsets_;
  std::unordered_map<const void*, std::vector<std::pair<std::string, std::size_t>>> duplicates_;
  std::vector<Json> dropped_;  // later values of duplicate keys, kept so their addresses stay unique
  std::vector<std::size_t> line_starts_;
};

using Document = BasicDocument<nlohmann::json>;
using OrderedDocument = BasicDocument<nlohmann::ordered_json>;

// Parses `text` (UTF-8) as exactly one JSON value. Throws velka::Error.
template <class Json = nlohmann::json>
BasicDocument<Json> parse_document(std::string_view text, const ParseOptions& options = {});

// convert(parse_document<Json>(text, options)), and the same outcome, but
// cheaper: the text is first parsed without noting places, which costs a
// fraction of a placed parse, and only when that parse or `convert` throws
// velka::Error are both run again on a placed parse, so that the error
// names its place exactly as it would have the first time. `convert` takes
// a const BasicDocument<Json>& and must not depend on places except to
// report errors.
template <class Json, class Convert>
auto convert_document(std::string_view text, const ParseOptions& options, Convert&& convert)
    -> decltype(convert(std::declval<const BasicDocument<Json>&>())) {
  try {
    return convert(static_cast<const BasicDocument<Json>&>(detail::parse_document_unplaced<Json>(text, options)));
  } catch (const Error&) {
    // Redone below for the placed message.
  }
  return convert(static_cast<const BasicDocument<Json>&>(parse_document<Json>(text, options)));
}

// The root value alone, every duplicate key rejected.
nlohmann::json parse_strict(std::string_view text);
nlohmann::ordered_json parse_strict_ordered(std::string_view text);

// "line L, column C (byte B)" for `offset` in `text`.
std::string describe_place(std::string_view text, std::size_t offset);

// A field of a record, named by its enumerator: the enumerators of a field
// list follow the order of its key texts, so Actor::aliases stands for
// the key "aliases" and for its position in the array form.
struct FieldIndex {
  template <class E>
    requires std::is_enum_v<E>
  constexpr FieldIndex(E e) : value(static_cast<std::size_t>(e)) {}  // NOLINT: implicit by design
  std::size_t value;
};

// The least length of an array form whose fields up to `last` are required.
template <class E>
  requires std::is_enum_v<E>
constexpr std::size_t through(E last) {
  return static_cast<std::size_t>(last) + 1;
}

// One record of a document: an object whose fields are found by exact key
// (other keys are ignored, whatever their value), or an array holding the
// field values in declaration order, between `min_elements` and
// fields.size() elements long (at most kMaxFields). A field key given twice
// rejects the record; a repeated key that is not a field does not. Messages
// name the record by its path ("pack.actors[3]"), built only on failure:
// "<path> at <place>: <fault>". `fields` must outlive the record (a static
// array), and so must a parent record.
template <class Json>
class BasicRecord {
 public:
  static constexpr std::size_t kMaxFields = 16;

  // The root record, or any record named `name`.
  BasicRecord(const BasicDocument<Json>& doc, const Json& value, std::string_view name,
              std::span<const std::string_view> fields, std::size_t min_elements);
  // Element `element` of list field `list_field` of `parent`.
  BasicRecord(const BasicRecord& parent, FieldIndex list_field, std::size_t element, const Json& value,
              std::span<const std::string_view> fields, std::size_t min_elements);

  // Whether the field is given (null counts as given).
  bool has(FieldIndex f) const { return values_[f.value] != nullptr; }

  // Required string: absent, null or any other type rejects.
  std::string string(FieldIndex f) const;
  // String when present, `fallback` when absent; null or another type rejects.
  std::string string_or(FieldIndex f, std::string fallback) const;
  // String, or no value for null and absent; another type rejects.
  std::optional<std::string> optional_string(FieldIndex f) const;
  // true/false, or no value for null and absent; another type rejects.
  std::optional<bool> optional_bool(FieldIndex f) const;
  // Array field: its elements (none when absent); null or another type rejects.
  const typename Json::array_t& list(FieldIndex f) const;
  // List of strings: every element must be a string.
  std::vector<std::string> string_list(FieldIndex f) const;

  const BasicDocument<Json>& document() const { return doc_; }
  std::string path() const;
  [[noreturn]] void fail(const std::string& fault) const;

 private:
  void read_fields(std::size_t min_elements);
  [[noreturn]] void wrong_type(std::size_t index, const char* expected) const;

  const BasicDocument<Json>& doc_;
  const Json& value_;
  const BasicRecord* parent_ = nullptr;
  std::string_view name_;      // root records
  std::size_t list_field_ = 0;  // child records: where in the parent
  std::size_t element_ = 0;
  std::span<const std::string_view> fields_;
  std::array<const Json*, kMaxFields> values_{};
};

using Record = BasicRecord<nlohmann::json>;
using OrderedRecord = BasicRecord<nlohmann::ordered_json>;

}  // namespace velka::json
