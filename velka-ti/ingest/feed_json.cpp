// JSON Feed 1.0 and 1.1. Members of the wrong JSON type are treated as
// absent rather than failing the feed.
#include <nlohmann/json.hpp>

#include <string>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "velka-ti/ingest/feed_detail.h"

namespace velka::ingest::detail {
namespace {

using nlohmann::json;

// Far beyond any real feed; refusing deeper documents up front keeps every
// later walk over the value (and its destruction) shallow.
constexpr int kMaxJsonDepth = 64;

void check_depth(const std::string& text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) throw Error("malformed JSON: nested deeper than 64 levels");
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

const std::string* string_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::optional<std::string> trimmed_member(const json& obj, const char* key) {
  const std::string* s = string_member(obj, key);
  if (!s) return std::nullopt;
  return std::string(text::trim(*s));
}

std::optional<timeutil::Instant> date_member(const json& obj, const char* key) {
  const std::string* s = string_member(obj, key);
  return s ? timeutil::parse_any(*s) : std::nullopt;
}

// 1.1 has "authors" (a list); 1.0 had one "author" object.
std::vector<std::string> author_names(const json& obj) {
  std::vector<std::string> names;
  auto add = [&](const json& person) {
    if (!person.is_object()) return;
    if (auto name = trimmed_member(person, "name"); name && !name->empty()) names.push_back(std::move(*name));
  };
  if (auto it = obj.find("authors"); it != obj.end() && it->is_array()) {
    for (const auto& p : *it) add(p);
  } else if (auto one = obj.find("author"); one != obj.end()) {
    add(*one);
  }
  return names;
}

// Relative URLs of a JSON Feed resolve against the feed's own URL.
FeedEntry read_item(const json& item, std::string_view document_url) {
  FeedEntry e;
  if (auto it = item.find("id"); it != item.end()) {
    // 1.0 feeds in the wild write numeric ids; the format wants a string.
    if (it->is_string()) e.id = std::string(text::trim(it->get_ref<const std::string&>()));
    else if (it->is_number()) e.id = it->dump();
  }
  if (auto url = trimmed_member(item, "url"); url && !url->empty())
    e.links.push_back(FeedLink{resolve_link(std::move(*url), document_url), std::nullopt});
  if (auto ext = trimmed_member(item, "external_url"); ext && !ext->empty())
    e.links.push_back(FeedLink{resolve_link(std::move(*ext), document_url), std::string("related")});
  e.title = trimmed_member(item, "title");
  if (const std::string* html = string_member(item, "content_html")) e.content = *html;
  else if (const std::string* plain = string_member(item, "content_text")) e.content = *plain;
  if (const std::string* summary = string_member(item, "summary")) e.summary = *summary;
  e.published = date_member(item, "date_published");
  e.updated = date_member(item, "date_modified");
  e.authors = author_names(item);
  return e;
}

bool is_json_feed(const json& doc) {
  if (auto items = doc.find("items"); items != doc.end() && items->is_array()) return true;
  const std::string* version = string_member(doc, "version");
  return version && version->find("jsonfeed.org") != std::string::npos;
}

}  // namespace

Feed read_json_feed(const std::string& text, std::string_view document_url) {
  check_depth(text);
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    throw Error(std::string("malformed JSON: ") + e.what());
  }
  if (!doc.is_object() || !is_json_feed(doc)) throw Error("not a feed: JSON without a JSON Feed \"items\" list");
  Feed feed;
  if (const std::string* title = string_member(doc, "title")) feed.title = std::string(text::trim(*title));
  const std::vector<std::string> feed_authors = author_names(doc);
  if (auto items = doc.find("items"); items != doc.end() && items->is_array()) {
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      feed.entries.push_back(read_item(item, document_url));
      // The feed's authors stand for items that name none.
      if (feed.entries.back().authors.empty()) feed.entries.back().authors = feed_authors;
    }
  }
  return feed;
}

}  // namespace velka::ingest::detail
