#pragma once
// Plain text of a downloaded PDF report, read by poppler in processes of its
// own under limits of time, pages, text and memory.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace velka::ingest {

// How far the reading of one PDF may go.
struct PdfLimits {
  // Wall time of the whole reading.
  std::chrono::milliseconds time = std::chrono::seconds(60);
  // A PDF with more pages is refused before any page is read.
  int max_pages = 5000;
  // The text, as long as an article page may be.
  std::size_t max_text = std::size_t{16} << 20;
  // What the reading process may add to its size (with page workers, each
  // worker may add its share of it).
  std::size_t memory = std::size_t{1} << 30;
  // Processes that read parts of the pages side by side; 0 chooses by the
  // number of pages and of processors.
  int workers = 0;
};

// The text of every page of the PDF in `bytes`, in page order and reading
// order, joined by line breaks: a page's text is poppler's, which ends with
// a page break, and a page without text gives that alone. The text is valid
// UTF-8 and otherwise as poppler gives it.
//
// The bytes are read in memory (no file is written) by a child process
// whose reading ends when a limit is reached: the wall time (the process is
// killed), the pages, the text or the memory. A fault of poppler on a
// hostile file ends only that process.
//
// Throws velka::Error "pdf_extract failed" (cause: why, naming the limit
// reached) when the bytes are not a PDF poppler can open, the PDF needs a
// password, or a limit is reached; and "the document readers could not be
// loaded" when the readers module is missing. Thread-safe.
std::string pdf_to_text(std::string_view bytes, const PdfLimits& limits = {});

namespace detail {

// The same text read in this process, with the page and text limits only:
// what each reading process runs, and what a fuzz target can watch.
std::string pdf_text_here(std::string_view bytes, const PdfLimits& limits = {});

}  // namespace detail

}  // namespace velka::ingest
