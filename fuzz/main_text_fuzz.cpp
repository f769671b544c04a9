// libFuzzer target for the main-text extractor (HTML parsing, selectors,
// line rules). Build and run from the repository root:
//
//   clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     fuzz/main_text_fuzz.cpp velka-ti/summarizer/main_text.cpp shared/html/*.cpp \
//     shared/core/regex.cpp shared/core/text.cpp shared/core/error.cpp \
//     $(pkg-config --cflags --libs gumbo libpcre2-8) -o /tmp/main_text_fuzz
//   /tmp/main_text_fuzz -max_total_time=120 -max_len=65536 fuzz/corpus/main_text
//
// Pass a scratch directory first to keep new inputs out of the seed corpus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velka-ti/summarizer/main_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  std::string text = velka::summarizer::extract_main_text(html);
  // The result is built from parser text, which is valid UTF-8.
  (void)velka::summarizer::normalize_for_dedup(text);
  return 0;
}
