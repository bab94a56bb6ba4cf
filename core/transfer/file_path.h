// A file's path as the system spells it: UTF-16 on Windows, where a narrow string would lose
// every character outside the ANSI code page, and the bytes as given on POSIX.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// Opens the file for binary reading when, at the moment of the open, it is a regular file (a
// link to one counts) of at most maxBytes bytes. The test is made on the opened file itself,
// so a path replaced by a pipe or a device since it was picked is refused, never waited on.
// nullptr when refused; `why` (when given) then says why in words, e.g. "not a regular file",
// "larger than 1048576 bytes" or the system's reason the open failed.
std::FILE* openForReading(const std::filesystem::path& path, uint64_t maxBytes,
                          std::string* why = nullptr);
