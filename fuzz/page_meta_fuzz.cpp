// libFuzzer target for the page metadata reader (five patterns over raw
// HTML, three time forms).
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] page_meta
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/core/text.h"
#include "velka-ti/ingest/page_meta.h"

namespace {

void check_field(const std::optional<std::string>& v) {
  if (!v) return;
  // Stored and printed as is: always valid UTF-8, never with white space
  // at either end.
  if (!velka::text::is_valid_utf8(*v) || velka::text::trim(*v).size() != v->size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  velka::ingest::PageMeta meta = velka::ingest::extract_page_meta(html);
  check_field(meta.title);
  check_field(meta.author);
  if (meta.published_at) {
    // A stored time reads back as the same instant.
    auto back = velka::timeutil::parse_rfc3339(velka::timeutil::to_rfc3339(*meta.published_at));
    if (!back || *back != *meta.published_at) std::abort();
  }
  (void)velka::ingest::parse_page_time(html);
  return 0;
}
