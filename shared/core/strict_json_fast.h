#pragma once
// The fast path under the strict JSON reader, for large documents read by
// records (the reference packs): simdjson's DOM parser, with the rules of
// strict_json.h kept on top of it (no byte-order mark, nothing after the
// root value, nesting at most ParseOptions::max_depth, a field key given
// twice rejects its record). simdjson is at least as strict as the placed
// parse in what it accepts, but says nothing about places; so this path
// only ever succeeds or gives up, and convert_strict then runs the placed
// parse, whose error is the one reported, exactly as without this path.
//
// FastRecord reads like BasicRecord (same fields, rules and forms), so one
// converter template serves both.
//
// Thread-safety: as strict_json.h; each document owns its parser.
#include <simdjson.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/strict_json.h"

namespace velka::json {

// Thrown by the fast path when it gives up; never leaves convert_strict.
struct FastPathFailed {};

class FastDocument {
 public:
  // No value when simdjson refuses the text or a rule above is broken.
  static std::optional<FastDocument> parse(std::string_view text, const ParseOptions& options);
  // The same, reading `text` where it is when its spare capacity holds
  // simdjson's padding (simdjson::SIMDJSON_PADDING bytes), instead of a padded copy:
  // for large documents, whose copy would double their memory. The document
  // does not refer to `text` afterwards.
  static std::optional<FastDocument> parse_without_copy(const std::string& text, const ParseOptions& options);
  simdjson::dom::element root() const { return root_; }

 private:
  static std::optional<FastDocument> parse_text(std::string_view text, const ParseOptions& options, bool padded);

  std::unique_ptr<simdjson::dom::parser> parser_;
  simdjson::dom::element root_;
};

class FastRecord {
 public:
  static constexpr std::size_t kMaxFields = 16;

  FastRecord(const FastDocument& doc, simdjson::dom::element value, std::string_view name,
             std::span<const std::string_view> fields, std::size_t min_elements);
  FastRecord(const FastRecord& parent, FieldIndex list_field, std::size_t element, simdjson::dom::element value,
             std::span<const std::string_view> fields, std::size_t min_elements);

  bool has(FieldIndex f) const { return present_[f.value]; }
  std::string string(FieldIndex f) const;
  std::string string_or(FieldIndex f, std::string fallback) const;
  std::optional<std::string> optional_string(FieldIndex f) const;
  std::optional<bool> optional_bool(FieldIndex f) const;
  simdjson::dom::array list(FieldIndex f) const;
  std::vector<std::string> string_list(FieldIndex f) const;

  const FastDocument& document() const { return doc_; }
  [[noreturn]] void fail(const std::string&) const { throw FastPathFailed{}; }

 private:
  void read_fields(simdjson::dom::element value, std::size_t min_elements);

  const FastDocument& doc_;
  std::span<const std::string_view> fields_;
  std::array<simdjson::dom::element, kMaxFields> values_{};
  std::array<bool, kMaxFields> present_{};
};

// convert(text) through the fast path, `fast` reading a FastDocument; when
// that gives up, `slow` reads the placed parse, whose error is thrown.
template <class Fast, class Slow>
auto convert_strict(std::string_view text, const ParseOptions& options, Fast&& fast, Slow&& slow)
    -> decltype(slow(std::declval<const Document&>())) {
  if (std::optional<FastDocument> doc = FastDocument::parse(text, options)) {
    try {
      return fast(static_cast<const FastDocument&>(*doc));
    } catch (const FastPathFailed&) {
      // Read again below, for the placed message.
    }
  }
  return slow(static_cast<const Document&>(parse_document<nlohmann::json>(text, options)));
}

}  // namespace velka::json
