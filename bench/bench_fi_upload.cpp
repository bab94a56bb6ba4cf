// Function Image upload of two blocks of 65535 words through IODevice on the simulated board's
// pty: unpaced (what the host adds to each exchange) and paced like a 115200-baud wire (as a
// share of the stop-and-wait bound of that wire). Usage: bench_fi_upload [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fi_wire.h"
#include "core/link/command_frame.h"
#include "core/link/io_device.h"
#include "sim/board.h"
#include "sim/samples.h"
#include "core/transfer/function_image.h"

namespace {

constexpr unsigned kWords = 65535;
constexpr unsigned kBaud = 115200;

// The real port, with the time each write begins and each read ends, to split an exchange
// into the host's part (from an answer to the next request) and the round trip.
class TimingDevice : public IODevice {
public:
    using Clock = std::chrono::steady_clock;
    size_t write(const uint8_t* data, size_t count) override {
        const Clock::time_point now = Clock::now();
        if (answered_) hostSeconds += seconds(now - lastAnswer_);
        requestStart_ = now;
        requestBytes_ = count;
        return IODevice::write(data, count);
    }
    size_t read(uint8_t* buffer, size_t count) override {
        const size_t got = IODevice::read(buffer, count);
        lastAnswer_ = Clock::now();
        answered_ = true;
        // What the round trip took beyond the wire time of its request and answer.
        const double wire = double(requestBytes_ + got) * 10.0 / kBaud;
        beyond.push_back(seconds(lastAnswer_ - requestStart_) - wire);
        return got;
    }
    double hostSeconds = 0;
    std::vector<double> beyond;

private:
    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    Clock::time_point requestStart_, lastAnswer_;
    size_t requestBytes_ = 0;
    bool answered_ = false;
};

struct Run {
    double seconds = 0;
    double hostMicros = 0;  // mean time from an answer to the next request
    // Round trips beyond their wire time (paced runs), microseconds.
    double beyondMean = 0, beyondMedian = 0, beyondP90 = 0, beyondMax = 0;
};

// One LoadFIReq / LoadFIAck, then the upload; seconds from the request to FILoaded.
Run timedUpload(sim::Board& board, FunctionImage& image) {
    std::string port = board.path();
    TimingDevice device;
    device.setPort(&port);
    device.open();
    const auto start = std::chrono::steady_clock::now();
    LoadFIReq request;
    LoadFIAck ack;
    if (request.send(device) || ack.receive(device) || image.upload(device) != 0) {
        std::fprintf(stderr, "upload failed\n");
        std::exit(1);
    }
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The last read (FILoaded) is no round trip of its own.
    std::vector<double>& b = device.beyond;
    b.pop_back();
    run.hostMicros = 1e6 * device.hostSeconds / double(b.size());
    double sum = 0;
    for (double x : b) sum += x;
    std::sort(b.begin(), b.end());
    run.beyondMean = 1e6 * sum / double(b.size());
    run.beyondMedian = 1e6 * b[b.size() / 2];
    run.beyondP90 = 1e6 * b[b.size() * 9 / 10];
    run.beyondMax = 1e6 * b.back();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3;
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("bench-fi-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const sim::SamplePaths samples = sim::writeSamples(dir, kWords);
    std::vector<uint16_t> data1(65536), data2(65536);
    FunctionImage image;
    image.setPath(samples.functionImage);
    if (image.readAll(data1.data(), data2.data()) != 0) {
        std::fprintf(stderr, "cannot read %s\n", samples.functionImage.c_str());
        return 1;
    }
    const WireCount wire = wireOf(kWords);
    const double bound = double(wire.bytes) * 10.0 / kBaud;
    double load = 0;
    getloadavg(&load, 1);
    std::printf("two blocks of %u words: %llu exchanges, %llu bytes on the wire; machine load %.2f\n",
                kWords, wire.exchanges, wire.bytes, load);
    std::printf("stop-and-wait bound at %u baud (10 bits a byte): %.3f s\n", kBaud, bound);

    for (unsigned baud : {0u, kBaud}) {
        sim::Options options;
        options.baud = baud;
        options.traceLinesKept = 0;
        double best = 1e9, sum = 0, host = 0;
        Run beyond;
        for (int i = 0; i < runs; ++i) {
            sim::Board board(options);
            board.start();
            const Run r = timedUpload(board, image);
            board.stop();
            if (board.loadedImage().words[1].size() != kWords) {
                std::fprintf(stderr, "the board did not take the image\n");
                return 1;
            }
            best = r.seconds < best ? r.seconds : best;
            sum += r.seconds;
            host += r.hostMicros / runs;
            beyond.beyondMean += r.beyondMean / runs;
            beyond.beyondMedian += r.beyondMedian / runs;
            beyond.beyondP90 += r.beyondP90 / runs;
            beyond.beyondMax = std::max(beyond.beyondMax, r.beyondMax);
        }
        const double mean = sum / runs;
        if (baud == 0) {
            std::printf("unpaced: mean %.3f s, best %.3f s over %d runs = %.1f us a exchange\n",
                        mean, best, runs, 1e6 * mean / double(wire.exchanges));
        } else {
            std::printf("paced at %u baud: mean %.3f s, best %.3f s over %d runs; "
                        "bound / mean = %.4f\n",
                        baud, mean, best, runs, bound / mean);
            std::printf("  round trip beyond its wire time: mean %.0f us, median %.0f us, "
                        "90th percentile %.0f us, longest %.0f us\n",
                        beyond.beyondMean, beyond.beyondMedian, beyond.beyondP90, beyond.beyondMax);
        }
        std::printf("  host, from an answer to the next request: mean %.1f us\n", host);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
