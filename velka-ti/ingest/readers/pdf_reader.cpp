// PDF text with poppler, behind the readers module's C interface.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "velka-ti/ingest/readers/readers.h"

struct velka_pdf {
  std::unique_ptr<poppler::document> doc;
};

namespace {

void ignore_poppler_message(const std::string&, void*) {}

// poppler reports every oddity of a damaged file on standard error unless
// told otherwise; those lines mean nothing to the user of a report import.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(ignore_poppler_message, nullptr); });
}

int open_pdf(const char* data, std::size_t size, velka_pdf** out) {
  *out = nullptr;
  if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return VELKA_PDF_NOT_PDF;
  quiet_poppler();
  // poppler reads the bytes where they are, without a copy.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(data, static_cast<int>(size)));
  if (!doc) return VELKA_PDF_NOT_PDF;
  if (doc->is_locked()) return VELKA_PDF_LOCKED;
  *out = new velka_pdf{std::move(doc)};
  return VELKA_PDF_OK;
}

int page_text(velka_pdf* pdf, int index, velka_reader_sink sink, void* context) {
  std::unique_ptr<poppler::page> page(pdf->doc->create_page(index));
  if (!page) return VELKA_PDF_NO_PAGE;
  poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  if (!utf8.empty()) sink(context, utf8.data(), utf8.size());
  return VELKA_PDF_OK;
}

template <class Fn>
int guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return VELKA_PDF_NO_MEMORY;
  } catch (...) {
    return VELKA_PDF_FAILED;
  }
}

}  // namespace

extern "C" int velka_pdf_open(const char* data, std::size_t size, velka_pdf** out) {
  return guarded([&] { return open_pdf(data, size, out); });
}

extern "C" int velka_pdf_page_count(const velka_pdf* pdf) { return pdf->doc->pages(); }

extern "C" int velka_pdf_page_text(velka_pdf* pdf, int index, velka_reader_sink sink, void* context) {
  return guarded([&] { return page_text(pdf, index, sink, context); });
}

extern "C" void velka_pdf_close(velka_pdf* pdf) { delete pdf; }
