#pragma once
// The readers module (readers/readers.h), loaded on first use from beside
// the running program, and from nowhere else. Thread-safe.
#include <string>
#include <string_view>

struct velka_pdf;

namespace velka::ingest::detail {

// Loads the module now, if not yet loaded. Throws velka::Error "the
// document readers could not be loaded" (with the reason) when it cannot be.
void load_readers();

// What opening a PDF, or reading one of its pages, gave.
enum class PdfStatus { kOk, kNotPdf, kLocked, kNoMemory, kFailed, kNoPage };

// A PDF document opened by the module from bytes it reads where they are:
// they must outlive the document. One thread at a time.
class PdfDocument {
 public:
  // Throws as load_readers does; a PDF that cannot be opened is status().
  explicit PdfDocument(std::string_view bytes);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  PdfStatus status() const { return status_; }
  // The number of pages; 0 unless status() is kOk.
  int pages() const;
  // Appends the text of page `index` (from 0) to `out`.
  PdfStatus append_page_text(int index, std::string& out);

 private:
  velka_pdf* pdf_ = nullptr;
  PdfStatus status_ = PdfStatus::kFailed;
};

// What a recovering parser keeps of the UTF-8 document, as well-formed XML;
// empty when nothing could be recovered. Throws velka::Error when the module
// cannot be loaded.
std::string recover_xml_document(std::string_view utf8);

}  // namespace velka::ingest::detail
