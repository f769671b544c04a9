#pragma once
// Reading whole files, and the one text form of operating-system failures.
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

}  // namespace velka
