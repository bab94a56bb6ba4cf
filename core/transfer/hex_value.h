// What follows a "0x" in the image and data files, read the way a base-16 string-to-integer
// conversion reads it, without exceptions; and a line reader shared by both files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

struct HexValue {
    enum Status : uint8_t { Ok, NoDigit, OutOfRange };
    Status status = NoDigit;
    int32_t value = 0;
    bool ok() const { return status == Ok; }
};

// Skips leading white space, takes an optional sign and an optional "0x"/"0X" prefix, then
// hex digits up to the first other character. NoDigit when there is no digit; OutOfRange when
// the number does not fit a signed 32-bit integer. text must be NUL-terminated.
HexValue parseHexValue(const char* text);

// Reads a file line by line into one reused string. A line ends at LF; a CR right before the
// LF is dropped. No allocation per line once the longest line has been seen. Only a regular
// file of at most maxBytes bytes is read, and never more than maxBytes bytes of it, so a file
// that grows while it is read, or one line without end, costs no more memory than the bound.
class LineReader {
public:
    LineReader(const std::filesystem::path& path, uint64_t maxBytes);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // True when the file was refused, a read failed (a directory, say), the bound was passed
    // or memory ran out; why() then says which.
    bool failed() const { return !file_ || failed_ || std::ferror(file_); }
    std::string why() const;
    // False at the end of the file, on a failure (or when not open).
    bool next();
    const std::string& line() const { return line_; }

private:
    bool fail(std::string why);

    std::FILE* file_ = nullptr;
    std::string line_;
    uint64_t maxBytes_;
    uint64_t taken_ = 0;
    bool failed_ = false;
    std::string why_;
};
