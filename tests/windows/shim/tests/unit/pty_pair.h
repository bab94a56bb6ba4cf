// Stands in for tests/unit/pty_pair.h when the portable unit tests are built for Windows.
// Windows has no pseudo-terminals: the tests that need one are filtered out there, and the same
// paths run against the simulated board on a COM port (tests/windows/test_com_port.cpp).
// It also supplies mkdtemp, which the shared temporary-folder helper uses.
#pragma once

#include <direct.h>
#include <io.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

inline char* mkdtemp(char* pattern) {
    if (_mktemp_s(pattern, std::strlen(pattern) + 1) != 0) return nullptr;
    return _mkdir(pattern) == 0 ? pattern : nullptr;
}

class PtyPair {
public:
    PtyPair() { throw std::runtime_error("no pseudo-terminal on Windows"); }
    const std::string& path() const { return path_; }
    std::vector<uint8_t> receive(size_t, int) { return {}; }
    void send(const std::vector<uint8_t>&) {}

private:
    std::string path_;
};
