// PDF text with poppler, behind the readers module's C interface.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "velka-ti/ingest/readers/readers.h"

namespace {

void ignore_poppler_message(const std::string&, void*) {}

// poppler reports every oddity of a damaged file on standard error unless
// told otherwise; those lines mean nothing to the user of a report import.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(ignore_poppler_message, nullptr); });
}

const char* read_pdf(const char* path, velka_reader_sink sink, void* context) {
  quiet_poppler();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return "not a PDF, or a damaged one poppler cannot open";
  if (doc->is_locked()) return "the PDF is encrypted and needs a password";
  bool at_line_start = true;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    if (!at_line_start) {
      sink(context, "\n", 1);
      at_line_start = true;
    }
    if (!utf8.empty()) {
      sink(context, utf8.data(), utf8.size());
      at_line_start = utf8.back() == '\n';
    }
  }
  return nullptr;
}

}  // namespace

extern "C" const char* velka_pdf_file_text(const char* path, velka_reader_sink sink, void* context) {
  try {
    return read_pdf(path, sink, context);
  } catch (const std::bad_alloc&) {
    return "not enough memory to read the PDF";
  } catch (...) {
    return "poppler failed to read the PDF";
  }
}
