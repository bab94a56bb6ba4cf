// Throughput of the link figures of a receive run: RTCM 3 frames cut into RxData replies of at
// most 255 bytes, through LinkStats (radio-frame counter and RTCM scan), and a figures() call
// every 100 replies as a live view would ask. Prints MB/s against the wire's 11,520 B/s.
// Usage: bench_link_figures [megabytes] [runs]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/receive/link_stats.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Frames of 25 to 706 bytes, every 20th with a wrong CRC, a few noise bytes now and then.
std::vector<std::vector<uint8_t>> replies(size_t bytes, uint64_t& frames) {
    std::vector<std::vector<uint8_t>> out;
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    size_t total = 0;
    frames = 0;
    while (total < bytes) {
        const size_t length = 19 + next() % 681;
        std::vector<uint8_t> f = {0xD3, uint8_t(length >> 8), uint8_t(length)};
        f.push_back(0x43);  // 1077
        f.push_back(0x50);
        while (f.size() < 3 + length) f.push_back(uint8_t(next() >> 24));
        uint32_t crc = rtcm3::crc24q(f.data(), f.size());
        if (++frames % 20 == 0) crc ^= 1;
        for (int shift : {16, 8, 0}) f.push_back(uint8_t(crc >> shift));
        if (frames % 7 == 0) f.insert(f.end(), {0x00, 0x7E, 0xFF});
        for (size_t at = 0; at < f.size(); at += kMaxRxReply)
            out.emplace_back(f.begin() + at, f.begin() + std::min(f.size(), at + kMaxRxReply));
        total += f.size();
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 64;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    uint64_t frames = 0;
    const auto input = replies(megabytes << 20, frames);
    size_t bytes = 0;
    for (const auto& r : input) bytes += r.size();
    std::printf("%zu replies, %zu bytes, %llu RTCM frames (every 20th with a wrong CRC)\n",
                input.size(), bytes, (unsigned long long)frames);
    for (int run = 1; run <= runs; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuSeconds();
        LinkStats stats(ReceiveKind::Rtcm, 256, 65535, t0);
        uint64_t asked = 0;
        for (size_t i = 0; i < input.size(); ++i) {
            stats.onReply(input[i].data(), input[i].size(), t0 + std::chrono::microseconds(i));
            if (i % 100 == 0) asked += stats.figures(t0 + std::chrono::microseconds(i)).replies > 0;
        }
        stats.finish(std::chrono::steady_clock::now());
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpuSeconds() - c0;
        const LinkFigures f = stats.figures(t0);
        std::printf("run %d: %.3f s wall, %.3f s CPU, %.1f MB/s (%.0f x the 115200 wire), "
                    "%.2f us a reply; good %llu, CRC failures %llu, figures asked %llu times\n",
                    run, wall, cpu, bytes / 1e6 / cpu, bytes / cpu / 11520.0,
                    cpu * 1e6 / double(input.size()), (unsigned long long)f.rtcmGood,
                    (unsigned long long)f.crcFailures, (unsigned long long)asked);
    }
    return 0;
}
