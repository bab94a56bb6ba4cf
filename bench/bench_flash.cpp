// A flash download of the largest firmware file (255 blocks, 130,560 bytes) through IODevice
// into the simulated bootloader paced at 115200 baud, against the wire bound: every byte on
// the wire at 10 bits and nothing else. Usage: bench_flash [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/link/command_frame.h"
#include "core/link/io_device.h"
#include "sim/board.h"
#include "core/transfer/binary_file.h"

namespace {

// The machine's 1-minute load average: other work delays every handshake on a 2-core machine.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string first;
    in >> first;
    return first.empty() ? "unknown" : first;
}

using Clock = std::chrono::steady_clock;

// The real device, timing the host's own part of each block: from the FlashReady read
// returning to the block write returning (file read and write call).
class TimedDevice : public IODevice {
public:
    size_t read(uint8_t* buffer, size_t count) override {
        const size_t got = IODevice::read(buffer, count);
        readDone_ = Clock::now();
        return got;
    }
    size_t write(const uint8_t* data, size_t count) override {
        const size_t done = IODevice::write(data, count);
        if (count == msg::kFlashBlockSize) {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - readDone_).count();
            hostMs += ms;
            hostMaxMs = ms > hostMaxMs ? ms : hostMaxMs;
        }
        return done;
    }
    double hostMs = 0;
    double hostMaxMs = 0;

private:
    Clock::time_point readDone_ = Clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3;
    const unsigned baud = IODevice::kBaudRate;

    const std::string path =
        (std::filesystem::temp_directory_path() / "bench_flash_firmware.bin").string();
    {
        std::vector<char> bytes(kMaxFirmwareBytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 512 + 3);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    BinaryFile file;
    file.setPath(path);
    if (file.measure() != 0 || file.blocks() != 255) {
        std::fprintf(stderr, "cannot prepare %s\n", path.c_str());
        return 1;
    }

    // Announcement, the blocks, one FlashReady per block and the closing FlashDone.
    const double wireBytes = 3.0 + double(file.blocks()) * msg::kFlashBlockSize + file.blocks() + 1;
    const double boundS = wireBytes * 10.0 / baud;

    double sum = 0, worst = 1e9, best = 0;
    for (int i = 0; i < runs; ++i) {
        sim::Options options;
        options.baud = baud;
        options.startInBootloader = true;
        options.traceLinesKept = 0;
        sim::Board board(options);
        board.start();
        const std::string port = board.path();
        TimedDevice device;
        device.setPort(&port);
        device.open();

        const std::clock_t cpuStart = std::clock();
        const auto start = Clock::now();
        const uint8_t failed = file.flash(device);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        if (failed || board.firmware().size() != kMaxFirmwareBytes) {
            std::fprintf(stderr, "run %d: the flash failed\n", i + 1);
            return 1;
        }
        const double ratio = boundS / s;
        std::printf("run %d: %.3f s, ratio %.4f, %.2f ms per block above the wire, of which the "
                    "host's own part %.3f ms (max %.3f); CPU %.0f ms (both threads)\n",
                    i + 1, s, ratio, 1000.0 * (s - boundS) / file.blocks(),
                    device.hostMs / file.blocks(), device.hostMaxMs, cpuMs);
        sum += ratio;
        worst = ratio < worst ? ratio : worst;
        best = ratio > best ? ratio : best;
    }
    std::printf("flash of %llu bytes (%u blocks) at %u baud: wire bound %.3f s (%.0f bytes at "
                "10 bits)\n",
                static_cast<unsigned long long>(file.size()), unsigned(file.blocks()), baud,
                boundS, wireBytes);
    std::printf("ratio to the wire bound: mean %.4f (worst %.4f, best %.4f) over %d runs\n",
                sum / runs, worst, best, runs);
    std::printf("load average (1 min) at the end: %s\n", loadAverage().c_str());
    std::filesystem::remove(path);
    return 0;
}
