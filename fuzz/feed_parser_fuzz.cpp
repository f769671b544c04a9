// libFuzzer target for the feed parser: any byte string, with and without a
// charset hint, must give a Feed or a velka::Error, nothing else.
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] feed_parser
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/core/error.h"
#include "velka-ti/ingest/feed.h"

namespace {

// Touches every field so that a bad string or instant is read, not just made.
std::size_t consume(const velka::ingest::Feed& feed) {
  std::size_t n = feed.title ? feed.title->size() : 0;
  for (const auto& e : feed.entries) {
    n += e.id.size() + (e.title ? e.title->size() : 0) + (e.summary ? e.summary->size() : 0) +
         (e.content ? e.content->size() : 0);
    for (const auto& l : e.links) n += l.href.size() + (l.rel ? l.rel->size() : 0);
    for (const auto& a : e.authors) n += a.size();
    if (e.published) n += velka::timeutil::to_rfc3339(*e.published).size();
    if (e.updated) n += velka::timeutil::to_rfc3339(*e.updated).size();
  }
  return n;
}

void parse(std::string_view body, std::string_view content_type) {
  try {
    volatile std::size_t sink = consume(velka::ingest::parse_feed(body, content_type));
    (void)sink;
  } catch (const velka::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const char* const kHints[] = {"utf-8", "text/xml; charset=iso-8859-1",
                                       "application/json; charset=utf-16", "shift_jis"};
  parse(body, "");
  parse(body, kHints[size % 4]);
  return 0;
}
