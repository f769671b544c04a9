#pragma once
// Plain text of a downloaded PDF report, through a private temporary file
// and poppler.
#include <filesystem>
#include <string>
#include <string_view>

namespace velka::ingest {

// Writes `bytes` to a new file "velka_cti_<uuid>.pdf" (a fresh random
// version-4 UUID) in `temp_dir`, created exclusively, mode 0600, never
// through a link; extracts the text of every page in reading order, pages
// joined by line breaks; and removes the file on every path. The text is valid UTF-8 and otherwise as poppler
// gives it.
//
// Throws velka::Error "write temp pdf" (cause: the system error) when the
// file cannot be written, and "pdf_extract failed" (cause: why) when the
// bytes are not a PDF poppler can open, or the PDF needs a password.
// Thread-safe.
std::string pdf_to_text(std::string_view bytes, const std::filesystem::path& temp_dir);

// pdf_to_text in the system's temporary folder (TMPDIR, else /tmp).
std::string pdf_to_text(std::string_view bytes);

}  // namespace velka::ingest
