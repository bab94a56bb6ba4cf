#include "core/transfer/hex_value.h"

#include <new>

#include "core/transfer/file_path.h"

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

HexValue parseHexValue(const char* text) {
    HexValue result;
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The prefix counts only with a digit behind it; "0xg" reads as the number 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0) p += 2;
    if (hexDigit(*p) < 0) return result;

    // Saturate once past 2^31: leading zeros may be many, the magnitude may not.
    constexpr uint64_t kLimit = uint64_t(1) << 31;
    uint64_t magnitude = 0;
    for (int d; (d = hexDigit(*p)) >= 0; ++p) {
        if (magnitude <= kLimit) magnitude = magnitude * 16 + uint64_t(d);
    }
    if (magnitude > kLimit || (!negative && magnitude == kLimit)) {
        result.status = HexValue::OutOfRange;
        return result;
    }
    result.status = HexValue::Ok;
    result.value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return result;
}

LineReader::LineReader(const std::filesystem::path& path, uint64_t maxBytes)
    : maxBytes_(maxBytes) {
    file_ = openForReading(path, maxBytes, &why_);
}

LineReader::~LineReader() {
    if (file_) std::fclose(file_);
}

std::string LineReader::why() const {
    if (!why_.empty() || !file_) return why_;
    return std::ferror(file_) ? "a read failed" : std::string();
}

bool LineReader::fail(std::string why) {
    failed_ = true;
    why_ = std::move(why);
    line_.clear();
    return false;
}

bool LineReader::next() {
    line_.clear();
    if (!file_ || failed_) return false;
    try {
        int c;
        while ((c = std::getc(file_)) != EOF) {
            // Grown since it was opened: judged as a file that large.
            if (++taken_ > maxBytes_)
                return fail("larger than " + std::to_string(maxBytes_) + " bytes");
            if (c == '\n') {
                if (!line_.empty() && line_.back() == '\r') line_.pop_back();
                return true;
            }
            line_.push_back(char(c));
        }
    } catch (const std::bad_alloc&) {
        std::string().swap(line_);
        return fail("not enough memory to read it");
    }
    if (std::ferror(file_)) return false;
    // A last line without LF still counts; an empty tail after the final LF does not.
    return !line_.empty();
}
