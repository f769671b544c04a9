#pragma once
// Character counts that the extraction thresholds are stated in: words
// (maximal runs of non-White_Space characters), alphabetic and lower-case
// characters (Unicode properties, through glibc's C.UTF-8 tables). Invalid
// bytes count as one non-space, non-letter character each.
// Pure and thread-safe.
#include <cstddef>
#include <string_view>

#include "shared/core/text.h"

namespace velka::ingest::detail {

using text::count_words;

struct LetterCounts {
  std::size_t alphabetic = 0;
  std::size_t lower = 0;
};
LetterCounts count_letters(std::string_view text);

}  // namespace velka::ingest::detail
