// libFuzzer target for the PDF text extraction over malformed PDFs: the
// reading each reader process runs, here in the fuzzer's own process so
// that its coverage is seen.
//
// Built and run from the project's own libraries: tools/fuzz [SECONDS] pdf_text
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/core/error.h"
#include "shared/core/text.h"
#include "velka-ti/ingest/pdf_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    std::string text = velka::ingest::detail::pdf_text_here(bytes);
    // The text goes on to the indicator, rule and tagging passes as UTF-8.
    if (!velka::text::is_valid_utf8(text)) std::abort();
  } catch (const velka::Error&) {
    // An unreadable PDF is an ordinary outcome; any other exception is not.
  }
  return 0;
}
