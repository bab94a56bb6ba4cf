// How long a 7-byte read takes through IODevice on a pty when only 3 bytes come:
// the full read timeout, no more, no less. Usage: bench_link_read_timeout [runs]
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/link/io_device.h"
#include "tests/unit/pty_pair.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3;
    PtyPair pty;
    std::string name = pty.path();
    IODevice device;
    device.setPort(&name);
    device.open();
    double sum = 0, lo = 1e9, hi = 0;
    const std::clock_t cpuStart = std::clock();
    for (int i = 0; i < runs; ++i) {
        pty.send({0x7E, 0x83, 0x00});
        uint8_t buf[7];
        const auto start = std::chrono::steady_clock::now();
        const size_t got = device.read(buf, sizeof buf);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("run %d: read 7 -> %zu bytes in %.1f ms\n", i + 1, got, ms);
        sum += ms;
        lo = ms < lo ? ms : lo;
        hi = ms > hi ? ms : hi;
    }
    std::printf("7-byte read, 3 bytes arriving, %u ms timeout: mean %.1f ms (min %.1f, max %.1f) over %d runs\n",
                unsigned(IODevice::kTimeoutMs), sum / runs, lo, hi, runs);
    // Waiting must sleep in poll(), not spin.
    std::printf("CPU time used while waiting: %.1f ms in total\n",
                1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
    return 0;
}
