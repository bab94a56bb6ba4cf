// The firmware-name rule on any path the file picker could hand over.
#include <cctype>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "core/transfer/firmware_name.h"

namespace {

// PATH_MAX: the picker never hands over a longer path.
constexpr size_t kMaxPath = 4096;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Leftmost place where `shape` fits ('h' a hex digit, 'F' either case of F); npos if none.
size_t findShape(const std::string& s, const char* shape) {
    const size_t n = std::strlen(shape);
    for (size_t i = 0; i + n <= s.size(); ++i) {
        size_t k = 0;
        for (; k < n; ++k) {
            const char c = s[i + k], want = shape[k];
            if (want == 'h' ? !isHex(c) : want == 'F' ? (c != 'F' && c != 'f') : c != want) break;
        }
        if (k == n) return i;
    }
    return std::string::npos;
}

// The lines an ASCII path should give: the fields of the first xx.yy.zz in the whole path,
// provided a _Fxx.yy.zz occurs somewhere.
std::vector<std::string> expectedLines(const std::string& path) {
    if (findShape(path, "_Fhh.hh.hh") == std::string::npos) return {};
    const size_t at = findShape(path, "hh.hh.hh");
    const std::string kind = path.substr(at, 2), major = path.substr(at + 3, 2),
                      minor = path.substr(at + 6, 2);
    // The kind is the value of the field's leading decimal digits.
    int value = 0;
    for (char c : kind) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    const char* const names[] = {"Unknown Firmware", "KM7316B Bootloader", "KM7316B Script Handler",
                                 "KM7316B Script ZERAVEL-22"};
    return {"\nSelected Firmware: \n", std::string(names[value <= 3 ? value : 0]) + "\n",
            "Major Version: " + major + "\n", "Minor Version: " + minor + "\n"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    // A path never holds a NUL.
    if (size > kMaxPath || std::memchr(bytes, 0, size) != nullptr) return -1;
    // File names are bytes; shown as UTF-8 where they are, as Latin-1 where not.
    wxString path = wxString::FromUTF8(bytes, size);
    if (path.empty() && size > 0) path = wxString(bytes, wxConvISO8859_1, size);

    const std::vector<wxString> lines = firmwareNameLines(path);
    FUZZ_CHECK(lines.empty() || lines.size() == 4);
    if (path.IsAscii()) {
        const std::vector<std::string> want = expectedLines(std::string(path.ToAscii()));
        FUZZ_CHECK(lines.size() == want.size());
        for (size_t i = 0; i < want.size(); ++i) FUZZ_CHECK(lines[i] == wxString(want[i]));
    }
    if (lines.empty()) return 0;
    FUZZ_CHECK(lines[0] == "\nSelected Firmware: \n");
    FUZZ_CHECK(lines[1].EndsWith("\n"));
    FUZZ_CHECK(lines[2].StartsWith("Major Version: ") && lines[2].length() == 15 + 2 + 1);
    FUZZ_CHECK(lines[3].StartsWith("Minor Version: ") && lines[3].length() == 15 + 2 + 1);
    return 0;
}
