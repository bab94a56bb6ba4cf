// What a USB adapter's latency timer costs a stop-and-wait transfer: the full-size Function Image
// upload (two blocks of 65535 words) and the full flash (255 blocks) through the board session,
// against the simulated board paced at 115200 baud with every answer held 0, 2 and 16 ms, side by
// side. Each row: the time, its ratio to the wire bound, the session's waits beyond the wire, and
// whether the slow-link line would be shown. Usage: bench_adapter_latency [runs] [words]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/fi_wire.h"
#include "core/link/command_frame.h"
#include "core/link/io_device.h"
#include "core/protocol/board_session.h"
#include "core/protocol/slow_link.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/function_image.h"
#include "sim/board.h"
#include "sim/samples.h"

namespace {

// Times whole transfers through BoardSession on a simulated board and compares each with the time
// its bytes alone need on the wire. main first writes an image and a firmware file into a
// directory of its own and works out both wire bounds. For each hold time, timed then gives every
// run a new board and session and averages the figures, which printRow sets out as one table row.
// Both files must be ready before the first timed call, because the transfers work on them by
// reference.
constexpr unsigned kHoldsMs[] = {0, 2, 16};

struct Row {
    double seconds = 0, medianMs = 0, p99Ms = 0;
    unsigned exchanges = 0;
    bool said = false;
};

// transfer is any callable that takes the session and returns an Outcome. A failed run ends the
// process, so no mean is ever printed from fewer runs than asked for.
template <typename Transfer>
Row timed(bool bootloader, unsigned holdMs, int runs, Transfer transfer) {
    Row mean;
    for (int i = 0; i < runs; ++i) {
        sim::Options options;
        options.baud = IODevice::kBaudRate;
        options.replyDelayMs = holdMs;
        options.startInBootloader = bootloader;
        options.traceLinesKept = 0;
        // Declared before the session, so it is destroyed after it and the board outlives the
        // session that talks to it.
        sim::Board board(options);
        board.start();
        BoardSession session(board.path());
        const Outcome o = transfer(session);
        if (!o.ok()) {
            std::fprintf(stderr, "the transfer failed (held %u ms)\n", holdMs);
            std::exit(1);
        }
        // Each run adds its share, a quarter each with 4 runs, so the sums end as means. The
        // median and the percentile are therefore means of per-run values, not taken over all
        // exchanges together.
        mean.seconds += o.figures.seconds / runs;
        mean.medianMs += o.figures.medianMs / runs;
        mean.p99Ms += o.figures.p99Ms / runs;
        // Not averaged: the last run's count stands.
        mean.exchanges = o.figures.exchanges;
        mean.said = mean.said || !slowLinkText(o.figures).empty();
    }
    return mean;
}

// The fourth column is 1 when nothing but wire time was spent and falls as waits grow: a bound of
// 11.356 s and a time of 12 s print 0.9463.
void printRow(const char* what, unsigned holdMs, const Row& r, double bound) {
    std::printf("| %s | %u ms | %.3f s | %.4f | %.2f ms | %.2f ms | %u | %s |\n", what, holdMs,
                r.seconds, bound / r.seconds, r.medianMs, r.p99Ms, r.exchanges,
                r.said ? "yes" : "no");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so such an argument, like zero or a negative one,
    // falls back to the default. This keeps runs at 1 or more, as timed divides by it.
    const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 1;
    const unsigned words = argc > 2 && std::atoi(argv[2]) > 0 ? unsigned(std::atoi(argv[2])) : 65535;
    const unsigned baud = IODevice::kBaudRate;
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("bench-latency-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);

    const sim::SamplePaths samples = sim::writeSamples(dir, words);
    FunctionImage image;
    image.setPath(samples.functionImage);
    if (image.readAll() != 0) {
        std::fprintf(stderr, "cannot read %s\n", samples.functionImage.c_str());
        return 1;
    }
    const WireCount fiWire = wireOf(words);
    const double fiBound = double(fiWire.bytes) * 10.0 / baud;

    const std::string firmwarePath = dir + "/firmware.bin";
    {
        std::vector<char> bytes(kMaxFirmwareBytes);
        // i * 7 repeats every 256 bytes, so i / 512 is added to make successive 512-byte stretches
        // differ: byte 0 is 3, byte 512 is 4.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 512 + 3);
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before measure looks at it.
        std::ofstream(firmwarePath, std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    BinaryFile firmware;
    firmware.setPath(firmwarePath);
    if (firmware.measure() != 0) {
        std::fprintf(stderr, "cannot prepare %s\n", firmwarePath.c_str());
        return 1;
    }
    // Announcement, the blocks, one FlashReady per block and the closing FlashDone.
    const double flashBound =
        (3.0 + double(firmware.blocks()) * (msg::kFlashBlockSize + 1) + 1) * 10.0 / baud;

    double load = 0;
    getloadavg(&load, 1);
    std::printf("Function Image: two blocks of %u words, %llu exchanges, wire bound %.3f s; "
                "flash: %u blocks, wire bound %.3f s; %u baud, mean of %d run(s); load %.2f\n\n",
                words, fiWire.exchanges, fiBound, unsigned(firmware.blocks()), flashBound, baud,
                runs, load);
    std::printf("| transfer | answers held | time | wire bound / time | median wait beyond the "
                "wire | 99th percentile | exchanges timed | slow-link line |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (unsigned hold : kHoldsMs)
        printRow("Function Image upload", hold,
                 timed(false, hold, runs,
                       [&](BoardSession& s) { return s.loadFunctionImage(image); }),
                 fiBound);
    for (unsigned hold : kHoldsMs)
        printRow("flash", hold,
                 timed(true, hold, runs, [&](BoardSession& s) { return s.flash(firmware); }),
                 flashBound);
    std::filesystem::remove_all(dir);
    return 0;
}
