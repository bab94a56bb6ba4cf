// Small helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// A broken promise of the code under test is a finding, like a crash.
#define FUZZ_CHECK(cond)                                                            \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

// One scratch file per process (libFuzzer's -jobs run several), rewritten for every input,
// because the readers take a path.
class ScratchFile {
public:
    explicit ScratchFile(const char* tag) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ = std::string(dir) + "/zeravel-fuzz-" + tag + "-" + std::to_string(getpid());
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& write(const uint8_t* data, size_t size) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
        FUZZ_CHECK(std::fclose(f) == 0);
        return path_;
    }

private:
    std::string path_;
};

// Deterministic choices drawn from the input's own bytes (xorshift), so a finding replays.
class Choices {
public:
    explicit Choices(uint32_t seed) : state_(seed | 1u) {}
    uint32_t next(uint32_t bound) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % bound;
    }

private:
    uint32_t state_;
};

// Reference reading of the text files, written plainly from the file rules and the standard
// conversion, to hold the readers against.
namespace reference {

// Lines end at LF; a CR right before the LF is not part of the line; a last line without LF
// counts, an empty tail after the final LF does not.
inline std::vector<std::string> lines(const uint8_t* data, size_t size) {
    std::vector<std::string> out;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') {
            line.push_back(char(data[i]));
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        line.clear();
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

// The number that begins at text[from], as std::stoi(..., 16) reads it; false where it throws.
inline bool hexAt(const std::string& text, size_t from, int& value) {
    try {
        value = std::stoi(text.substr(from), nullptr, 16);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    } catch (const std::out_of_range&) {
        return false;
    }
}

}  // namespace reference
