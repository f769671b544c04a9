#pragma once
// Reading whole files, and the one text form of operating-system failures.
#include <cstddef>
#include <filesystem>
#include <string>

#include "shared/core/error.h"

namespace velka {

// "No such file or directory (os error 2)": the platform's message for
// `err` with its number, used wherever an operating-system failure is shown.
std::string os_error_text(int err);
inline Error os_error(int err) { return Error(os_error_text(err)); }

// The whole file as bytes. Throws os_error (a directory fails with "Is a
// directory"; a path with a NUL byte with "Invalid argument").
std::string read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text; bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
std::string read_text_file(const std::filesystem::path& path);

// The whole file as bytes, for small files that another user or a mistake
// could replace with something else: only a regular file that is not a
// symbolic link and holds at most `max_bytes` is read, so a FIFO never blocks
// and a link to a device never reads without end. Throws velka::Error:
// os_error for a failed open or read (a missing file: "No such file or
// directory (os error 2)"), "is a symbolic link", "not a regular file", or
// "larger than <max_bytes> bytes".
std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace velka
