// The firmware-name rule on any path the file picker could hand over.
#include <cctype>
#include <clocale>
#include <cstring>

#include "fuzz_support.h"
#include "transfer/firmware_name.h"

namespace {

// PATH_MAX: the picker never hands over a longer path.
constexpr size_t kMaxPath = 4096;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "_F" (either case) and three two-digit hex fields joined by points, anywhere in the text.
bool hasVersionPattern(const std::string& s) {
    static const char kShape[] = "_Fhh.hh.hh";
    const size_t n = sizeof kShape - 1;
    for (size_t i = 0; i + n <= s.size(); ++i) {
        size_t k = 0;
        for (; k < n; ++k) {
            const char c = s[i + k], want = kShape[k];
            if (want == 'h' ? !isHex(c) : want == 'F' ? (c != 'F' && c != 'f') : c != want) break;
        }
        if (k == n) return true;
    }
    return false;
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
        FUZZ_CHECK(lines.empty() != hasVersionPattern(std::string(path.ToAscii())));
    }
    if (lines.empty()) return 0;
    FUZZ_CHECK(lines[0] == "\nSelected Firmware: \n");
    FUZZ_CHECK(lines[1].EndsWith("\n"));
    FUZZ_CHECK(lines[2].StartsWith("Major Version: ") && lines[2].length() == 15 + 2 + 1);
    FUZZ_CHECK(lines[3].StartsWith("Minor Version: ") && lines[3].length() == 15 + 2 + 1);
    return 0;
}
