#include "shared/core/strict_json.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <unordered_set>

namespace velka::json {

namespace {

// nlohmann's SAX events carry no position, so the parser reads through this
// iterator, which keeps the count of bytes consumed where the builder can
// see it. Structural characters and strings are consumed without
// look-ahead, so at a '{', '[' or key event the count ends just after it.
struct Tracker {
  const char* base = nullptr;
  std::size_t consumed = 0;
};

class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, Tracker* tracker) : p_(p), tracker_(tracker) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    tracker_->consumed = static_cast<std::size_t>(p_ - tracker_->base);
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) { return a.p_ == b.p_; }

 private:
  const char* p_;
  Tracker* tracker_;
};

template <class Json>
const void* address_of(const Json& container) {
  if (container.is_object()) return container.template get_ptr<const typename Json::object_t*>();
  if (container.is_array()) return container.template get_ptr<const typename Json::array_t*>();
  return nullptr;
}

// "[json.exception.parse_error.101] parse error at line 1, column 4: syntax
// error while parsing value - ..." loses its tag and its own place, which
// is given again in the common form.
std::string parser_fault(const std::string& what) {
  std::string_view text = what;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  if (text.rfind("parse error", 0) == 0) {
    std::size_t colon = text.find(": ");
    if (colon != std::string_view::npos) text.remove_prefix(colon + 2);
  }
  return std::string(text);
}

}  // namespace

// Builds the value on an explicit stack, so nesting depth costs heap, not
// call stack; every finished object and array has its start offset noted.
// Without a tracker (the unplaced parse) no offset is known: containers get
// none, duplicates are recorded at offset 0 and faults carry no place, which
// is fine because such a parse is redone with a tracker whenever it fails.
template <class Json>
class DomBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  DomBuilder(BasicDocument<Json>& doc, const ParseOptions& options, const Tracker* tracker,
             std::string_view text)
      : doc_(doc), options_(options), tracker_(tracker), text_(text) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  bool number_integer(number_integer_t v) { return add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return add(Json(v)); }
  bool string(string_t& v) { return add(Json(std::move(v))); }
  bool binary(binary_t&) { return fail("binary value", consumed()); }
  bool start_object(std::size_t) { return open(Json(nlohmann::detail::value_t::object)); }
  bool start_array(std::size_t) { return open(Json(nlohmann::detail::value_t::array)); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k);
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // `position` counts the bytes read, the faulty one (or the end) included.
    return fail(parser_fault(ex.what()), position == 0 ? 0 : position - 1);
  }

  const std::optional<Error>& error() const { return error_; }

 private:
  static constexpr bool kOrdered = std::is_same_v<Json, nlohmann::ordered_json>;
  struct Open {
    Json value;
    std::size_t offset;
    std::string key;  // the key under which the value goes into its parent object
    bool drop;
    // Keys seen so far; only for insertion-ordered objects, whose own
    // lookup is a linear scan.
    std::unordered_set<std::string> seen;
  };

  std::size_t consumed() const { return tracker_ == nullptr ? 0 : tracker_->consumed; }
  bool fail(const std::string& fault, std::size_t offset) {
    if (!error_) error_ = tracker_ == nullptr ? Error(fault) : Error(fault + " at " + describe_place(text_, offset));
    return false;
  }
  bool open(Json value);
  bool close();
  bool add(Json value) {
    attach(std::move(value), std::move(key_), drop_);
    drop_ = false;
    return true;
  }
  void attach(Json value, std::string key, bool drop);

  BasicDocument<Json>& doc_;
  const ParseOptions& options_;
  const Tracker* tracker_;
  std::string_view text_;
  std::vector<Open> stack_;
  std::string key_;
  bool drop_ = false;
  std::optional<Error> error_;
};

template <class Json>
bool DomBuilder<Json>::key(string_t& k) {
  Open& parent = stack_.back();
  bool repeated = false;
  if constexpr (kOrdered) {
    repeated = !parent.seen.insert(k).second;
  } else {
    repeated = parent.value.contains(k);
  }
  if (repeated) {
    if (options_.duplicates == DuplicateKeys::reject) {
      return fail("duplicate key \"" + k + "\"", consumed());
    }
    doc_.duplicates_[address_of(parent.value)].emplace_back(k, consumed());
    drop_ = true;
  }
  key_ = std::move(k);
  return true;
}

template <class Json>
bool DomBuilder<Json>::open(Json value) {
  std::size_t offset = consumed() == 0 ? 0 : consumed() - 1;
  if (stack_.size() >= options_.max_depth) {
    return fail("nesting deeper than " + std::to_string(options_.max_depth) + " levels", offset);
  }
  stack_.push_back(Open{std::move(value), offset, std::move(key_), drop_, {}});
  drop_ = false;
  return true;
}

template <class Json>
bool DomBuilder<Json>::close() {
  Open done = std::move(stack_.back());
  stack_.pop_back();
  // The heap block behind an object or array keeps its address when the
  // value moves, so the address identifies the container from now on.
  if (tracker_ != nullptr) doc_.offsets_[address_of(done.value)] = done.offset;
  attach(std::move(done.value), std::move(done.key), done.drop);
  return true;
}

template <class Json>
void DomBuilder<Json>::attach(Json value, std::string key, bool drop) {
  if (stack_.empty()) {
    doc_.root_ = std::move(value);
    return;
  }
  Json& parent = stack_.back().value;
  if (drop) {
    doc_.dropped_.push_back(std::move(value));
  } else if (parent.is_array()) {
    parent.template get_ref<typename Json::array_t&>().push_back(std::move(value));
  } else if constexpr (kOrdered) {
    // Uniqueness is already known: append, without the ordered map's
    // linear search of emplace.
    parent.template get_ref<typename Json::object_t&>().push_back(
        typename Json::object_t::value_type(std::move(key), std::move(value)));
  } else {
    parent.template get_ref<typename Json::object_t&>().emplace(std::move(key), std::move(value));
  }
}

namespace {

// The one form of a place: "line L, column C (byte B)".
std::string format_place(std::size_t line, std::size_t line_start, std::size_t offset) {
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1) + " (byte " +
         std::to_string(offset) + ")";
}

}  // namespace

std::string describe_place(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return format_place(line, line_start, offset);
}

template <class Json>
std::size_t BasicDocument<Json>::offset_of(const Json& container) const {
  auto it = offsets_.find(address_of(container));
  return it == offsets_.end() ? std::string::npos : it->second;
}

template <class Json>
std::size_t BasicDocument<Json>::duplicate_offset(const Json& object, std::string_view key) const {
  if (duplicates_.empty()) return std::string::npos;
  auto it = duplicates_.find(address_of(object));
  if (it == duplicates_.end()) return std::string::npos;
  for (const auto& [name, offset] : it->second) {
    if (name == key) return offset;
  }
  return std::string::npos;
}

template <class Json>
std::string BasicDocument<Json>::place(std::size_t offset) const {
  auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  std::size_t line = static_cast<std::size_t>(after - line_starts_.begin());
  std::size_t start = line == 0 ? 0 : line_starts_[line - 1];
  return format_place(line, start, offset);
}

namespace {

// nlohmann skips a byte-order mark silently; these formats forbid it.
void refuse_byte_order_mark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    throw Error("byte-order mark before the JSON value at " + describe_place(text, 0));
  }
}

}  // namespace

template <class Json>
BasicDocument<Json> parse_document(std::string_view text, const ParseOptions& options) {
  refuse_byte_order_mark(text);
  BasicDocument<Json> doc;
  Tracker tracker{text.data(), 0};
  DomBuilder<Json> builder(doc, options, &tracker, text);
  TrackingIterator first(text.data(), &tracker);
  TrackingIterator last(text.data() + text.size(), &tracker);
  bool ok = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true, false);
  if (!ok || builder.error()) {
    if (builder.error()) throw *builder.error();
    throw Error("JSON parse failed at " + describe_place(text, tracker.consumed));
  }
  doc.line_starts_.push_back(0);
  for (const char* p = text.data(); (p = static_cast<const char*>(
                                         std::memchr(p, '\n', text.data() + text.size() - p))) != nullptr;) {
    ++p;
    doc.line_starts_.push_back(static_cast<std::size_t>(p - text.data()));
  }
  return doc;
}

namespace detail {

// The same parser over the plain byte range: nlohmann reads a contiguous
// buffer several times faster than through the counting iterator.
template <class Json>
BasicDocument<Json> parse_document_unplaced(std::string_view text, const ParseOptions& options) {
  refuse_byte_order_mark(text);
  BasicDocument<Json> doc;
  DomBuilder<Json> builder(doc, options, nullptr, text);
  bool ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder,
                            nlohmann::detail::input_format_t::json, true, false);
  if (!ok || builder.error()) {
    if (builder.error()) throw *builder.error();
    throw Error("JSON parse failed");
  }
  return doc;
}

template BasicDocument<nlohmann::json> parse_document_unplaced(std::string_view, const ParseOptions&);
template BasicDocument<nlohmann::ordered_json> parse_document_unplaced(std::string_view, const ParseOptions&);

}  // namespace detail

namespace {

template <class Json>
Json parse_root(std::string_view text) {
  try {
    return std::move(detail::parse_document_unplaced<Json>(text, {}).root());
  } catch (const Error&) {
    // Parsed again only to name the fault's place.
  }
  return std::move(parse_document<Json>(text).root());
}

}  // namespace

nlohmann::json parse_strict(std::string_view text) { return parse_root<nlohmann::json>(text); }

nlohmann::ordered_json parse_strict_ordered(std::string_view text) { return parse_root<nlohmann::ordered_json>(text); }

// ---- records ----

template <class Json>
BasicRecord<Json>::BasicRecord(const BasicDocument<Json>& doc, const Json& value, std::string_view name,
                               std::span<const std::string_view> fields, std::size_t min_elements)
    : doc_(doc), value_(value), name_(name), fields_(fields) {
  read_fields(min_elements);
}

template <class Json>
BasicRecord<Json>::BasicRecord(const BasicRecord& parent, FieldIndex list_field, std::size_t element,
                               const Json& value, std::span<const std::string_view> fields,
                               std::size_t min_elements)
    : doc_(parent.doc_), value_(value), parent_(&parent), list_field_(list_field.value), element_(element),
      fields_(fields) {
  read_fields(min_elements);
}

template <class Json>
void BasicRecord<Json>::read_fields(std::size_t min_elements) {
  if (fields_.size() > kMaxFields) throw Error("record declared with too many fields");
  if (value_.is_object()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      auto it = value_.find(fields_[i]);
      if (it == value_.end()) continue;
      std::size_t again = doc_.duplicate_offset(value_, fields_[i]);
      if (again != std::string::npos) {
        fail("field \"" + std::string(fields_[i]) + "\" given twice (again at " + doc_.place(again) + ")");
      }
      values_[i] = &*it;
    }
  } else if (value_.is_array()) {
    std::size_t n = value_.size();
    if (n < min_elements || n > fields_.size()) {
      std::string want = min_elements == fields_.size()
                             ? std::to_string(min_elements)
                             : std::to_string(min_elements) + " to " + std::to_string(fields_.size());
      fail("array form holds " + std::to_string(n) + " elements, expected " + want);
    }
    for (std::size_t i = 0; i < n; ++i) values_[i] = &value_[i];
  } else {
    fail(std::string("expected an object or an array, found ") + value_.type_name());
  }
}

template <class Json>
std::string BasicRecord<Json>::path() const {
  if (parent_ == nullptr) return std::string(name_);
  return parent_->path() + "." + std::string(parent_->fields_[list_field_]) + "[" + std::to_string(element_) + "]";
}

template <class Json>
void BasicRecord<Json>::fail(const std::string& fault) const {
  std::size_t offset = doc_.offset_of(value_);
  std::string where = offset == std::string::npos ? path() : path() + " at " + doc_.place(offset);
  throw Error(where + ": " + fault);
}

template <class Json>
void BasicRecord<Json>::wrong_type(std::size_t index, const char* expected) const {
  fail("field \"" + std::string(fields_[index]) + "\" must be " + expected + ", found " +
       values_[index]->type_name());
}

template <class Json>
std::string BasicRecord<Json>::string(FieldIndex f) const {
  const std::size_t index = f.value;
  const Json* v = values_[index];
  if (v == nullptr) fail("missing field \"" + std::string(fields_[index]) + "\"");
  if (!v->is_string()) wrong_type(index, "a string");
  return v->template get_ref<const std::string&>();
}

template <class Json>
std::string BasicRecord<Json>::string_or(FieldIndex f, std::string fallback) const {
  const std::size_t index = f.value;
  const Json* v = values_[index];
  if (v == nullptr) return fallback;
  if (!v->is_string()) wrong_type(index, "a string");
  return v->template get_ref<const std::string&>();
}

template <class Json>
std::optional<std::string> BasicRecord<Json>::optional_string(FieldIndex f) const {
  const std::size_t index = f.value;
  const Json* v = values_[index];
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) wrong_type(index, "a string or null");
  return v->template get_ref<const std::string&>();
}

template <class Json>
std::optional<bool> BasicRecord<Json>::optional_bool(FieldIndex f) const {
  const std::size_t index = f.value;
  const Json* v = values_[index];
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) wrong_type(index, "true, false or null");
  return v->template get<bool>();
}

template <class Json>
const typename Json::array_t& BasicRecord<Json>::list(FieldIndex f) const {
  const std::size_t index = f.value;
  static const typename Json::array_t kEmpty;
  const Json* v = values_[index];
  if (v == nullptr) return kEmpty;
  if (!v->is_array()) wrong_type(index, "an array");
  return v->template get_ref<const typename Json::array_t&>();
}

template <class Json>
std::vector<std::string> BasicRecord<Json>::string_list(FieldIndex f) const {
  const std::size_t index = f.value;
  const auto& items = list(f);
  std::vector<std::string> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_string()) {
      fail("element " + std::to_string(i) + " of field \"" + std::string(fields_[index]) +
           "\" must be a string, found " + items[i].type_name());
    }
    out.push_back(items[i].template get_ref<const std::string&>());
  }
  return out;
}

template class BasicDocument<nlohmann::json>;
template class BasicDocument<nlohmann::ordered_json>;
template BasicDocument<nlohmann::json> parse_document(std::string_view, const ParseOptions&);
template BasicDocument<nlohmann::ordered_json> parse_document(std::string_view, const ParseOptions&);
template class BasicRecord<nlohmann::json>;
template class BasicRecord<nlohmann::ordered_json>;

}  // namespace velka::json
