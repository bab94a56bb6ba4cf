// A file's path as the system spells it: UTF-16 on Windows, where a narrow string would lose
// every character outside the ANSI code page, and the bytes as given on POSIX.
#pragma once

#include <cstdio>
#include <filesystem>

// Opens the file for binary reading; nullptr when it cannot be opened.
std::FILE* openForReading(const std::filesystem::path& path);
