/*
 * Turns one simdjson parse into records with direct slots per field, and gives up by an empty
 * optional or FastPathFailed at the first fault, without a message. The document owns the parser
 * whose buffers the elements and arrays point into, so it must outlive the records and lists taken
 * from it; strings are copied out. A record sorts its values into slots while it is constructed,
 * which settles repeated keys and array length; types are checked later, when an accessor reads a
 * slot.
 */
#include "shared/core/strict_json_fast.h"

namespace velka::json {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::string text_of(element v) {
  std::string_view text;
  if (v.get_string().get(text) != simdjson::SUCCESS) throw FastPathFailed{};
  return std::string(text);
}

}  // namespace

std::optional<FastDocument> FastDocument::parse(std::string_view text, const ParseOptions& options) {
  return parse_text(text, options, false);
}

// With size 900 and capacity 1000 there are 100 spare bytes to set against the padding; when they
// are too few, simdjson copies the text instead, with the same result.
std::optional<FastDocument> FastDocument::parse_without_copy(const std::string& text, const ParseOptions& options) {
  return parse_text(text, options, text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING);
}

std::optional<FastDocument> FastDocument::parse_text(std::string_view text, const ParseOptions& options,
                                                     bool padded) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  FastDocument doc;
  // On the heap because elements point into the parser: moving the FastDocument into the optional
  // then leaves its address unchanged.
  doc.parser_ = std::make_unique<simdjson::dom::parser>();
  // The depth limit reaches simdjson only through allocate(), so this must come before parse().
  if (doc.parser_->allocate(text.size(), options.max_depth) != simdjson::SUCCESS) return std::nullopt;
  // Parsed whole: trailing content and depth beyond the allocation fail.
  if (doc.parser_->parse(text.data(), text.size(), !padded).get(doc.root_) != simdjson::SUCCESS) return std::nullopt;
  return doc;
}

FastRecord::FastRecord(const FastDocument& doc, element value, std::string_view,
                       std::span<const std::string_view> fields, std::size_t min_elements)
    : doc_(doc), fields_(fields) {
  read_fields(value, min_elements);
}

// Takes only the document from the parent, so the parent record itself need not stay alive.
FastRecord::FastRecord(const FastRecord& parent, FieldIndex, std::size_t, element value,
                       std::span<const std::string_view> fields, std::size_t min_elements)
    : doc_(parent.doc_), fields_(fields) {
  read_fields(value, min_elements);
}

// With fields {"id", "name"}, the object {"name": "x", "k": 1} fills slot 1 alone, and the array
// ["7"] fills slot 0. `min_elements` binds only the array form; a required key missing from an
// object is noticed by string().
void FastRecord::read_fields(element value, std::size_t min_elements) {
  if (fields_.size() > kMaxFields) fail("");
  switch (value.type()) {
    case element_type::OBJECT: {
      simdjson::dom::object object;
      if (value.get_object().get(object) != simdjson::SUCCESS) fail("");
      for (simdjson::dom::key_value_pair kv : object) {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
          if (kv.key != fields_[i]) continue;
          if (present_[i]) fail("");  // a field key given twice
          // Kept apart from the value, since a given null must differ from an absent field.
          present_[i] = true;
          values_[i] = kv.value;
          break;
        }
      }
      return;
    }
    case element_type::ARRAY: {
      simdjson::dom::array items;
      if (value.get_array().get(items) != simdjson::SUCCESS) fail("");
      std::size_t n = 0;
      for (element item : items) {
        // Tested before the write, so n stays inside the slots.
        if (n >= fields_.size()) fail("");
        present_[n] = true;
        values_[n++] = item;
      }
      if (n < min_elements) fail("");
      return;
    }
    default: fail("");
  }
}

std::string FastRecord::string(FieldIndex f) const {
  if (!present_[f.value] || !values_[f.value].is_string()) fail("");
  return text_of(values_[f.value]);
}

// Only absence yields the fallback; a null goes on to string() and fails there.
std::string FastRecord::string_or(FieldIndex f, std::string fallback) const {
  if (!present_[f.value]) return fallback;
  return string(f);
}

std::optional<std::string> FastRecord::optional_string(FieldIndex f) const {
  if (!present_[f.value] || values_[f.value].is_null()) return std::nullopt;
  return string(f);
}

std::optional<bool> FastRecord::optional_bool(FieldIndex f) const {
  if (!present_[f.value] || values_[f.value].is_null()) return std::nullopt;
  if (!values_[f.value].is_bool()) fail("");
  bool b = false;
  if (values_[f.value].get_bool().get(b) != simdjson::SUCCESS) fail("");
  return b;
}

simdjson::dom::array FastRecord::list(FieldIndex f) const {
  if (!present_[f.value]) {
    // An empty array of the document's own tape would do as well; this one
    // is parsed once per process.
    static const struct Empty {
      // The array points into this parser, so both are kept together in the static object.
      simdjson::dom::parser parser;
      simdjson::dom::array array;
      Empty() {
        simdjson::error_code e = parser.parse(std::string_view("[]")).get_array().get(array);
        (void)e;  // "[]" always parses
      }
    } kEmpty;
    return kEmpty.array;
  }
  simdjson::dom::array items;
  if (values_[f.value].get_array().get(items) != simdjson::SUCCESS) fail("");
  return items;
}

std::vector<std::string> FastRecord::string_list(FieldIndex f) const {
  std::vector<std::string> out;
  for (element item : list(f)) {
    if (!item.is_string()) fail("");
    out.push_back(text_of(item));
  }
  return out;
}

}  // namespace velka::json
