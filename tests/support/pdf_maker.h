#pragma once
// Small, valid PDF documents written from text, for tests and benchmarks:
// one page per entry, each line a Helvetica text line from the top of the
// page down, objects and cross-reference table written by hand.
#include <cstdio>
#include <string>
#include <vector>

namespace velka::test {

// Lines are Latin-1 text (WinAnsi), one text line each.
using PdfPage = std::vector<std::string>;

inline std::string pdf_string_literal(const std::string& line) {
  std::string out = "(";
  for (char c : line) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + ")";
}

// A PDF of `objects` (object n is objects[n - 1], object 1 the catalog):
// header, objects, cross-reference table and trailer.
inline std::string pdf_of_objects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t n = 0; n < objects.size(); ++n) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t off : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

inline std::string stream_object(const std::string& dictionary_entries, const std::string& stream) {
  return "<< " + (dictionary_entries.empty() ? "" : dictionary_entries + " ") + "/Length " +
         std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
}

inline std::string make_pdf(const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects;  // object n is objects[n - 1]
  const std::size_t first_page = 4;
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(first_page + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string stream = "BT /F1 11 Tf 14 TL 56 780 Td\n";
    for (const std::string& line : pages[i]) stream += pdf_string_literal(line) + " Tj T*\n";
    stream += "ET";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >>"
                      " /Contents " + std::to_string(first_page + 2 * i + 1) + " 0 R >>");
    objects.push_back(stream_object("", stream));
  }
  return pdf_of_objects(objects);
}

// One page that draws form 1, which draws form 2 `fanout` times, and so on
// down to form `depth`, which shows `leaf` once: fanout^(depth-1) times
// `leaf` on the page from a file of a few kilobytes.
inline std::string make_form_bomb(int depth, int fanout, const std::string& leaf) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int first_form = 6;
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /X " +
                    std::to_string(first_form) + " 0 R >> >> /Contents 5 0 R >>");
  objects.push_back(stream_object("", "/X Do"));
  for (int level = 1; level <= depth; ++level) {
    std::string draw;
    std::string resources = "/Font << /F1 3 0 R >>";
    if (level < depth) {
      for (int i = 0; i < fanout; ++i) draw += "/X Do\n";
      resources += " /XObject << /X " + std::to_string(first_form + level) + " 0 R >>";
    } else {
      draw = "BT /F1 10 Tf 56 780 Td " + pdf_string_literal(leaf) + " Tj ET";
    }
    objects.push_back(stream_object("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << " + resources +
                                        " >>",
                                    draw));
  }
  return pdf_of_objects(objects);
}

}  // namespace velka::test
