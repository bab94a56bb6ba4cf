// The board's firmware as a byte-in, units-out machine: the script handler with its uploads and
// demonstrations, and the bootloader with its flash download. No I/O and no threads here; Board
// feeds it the bytes that have arrived and writes out what it answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/prng.h"

namespace sim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// One unit the board puts on the link: a frame, a raw handshake byte, or noise.
struct Unit {
    enum class Kind : uint8_t { Frame, Handshake, Noise };
    Kind kind = Kind::Frame;
    std::vector<uint8_t> bytes;
    TimePoint ready{};        // not to be sent before this
    bool ack = false;         // a reply without payload to a request (--late-dup-ack repeats these)
    size_t rxPayload = 0;     // RxData payload bytes it carries
    bool frameEnd = false;    // the last RxData reply of a radio frame
    int rtcmNumber = -1;      // with frameEnd and --rtcm: the RTCM message number it ends
    bool rtcmCorrupt = false; // ... sent with a wrong CRC
};

class BoardLogic {
public:
    // Called with each whole unit the host sent (a frame, StartDemo with its settings, a raw block,
    // or bytes that began no frame).
    using TraceFn = std::function<void(const std::vector<uint8_t>&)>;

    explicit BoardLogic(const Options& options);

    // Takes the fault and identity settings; the firmware image and the start mode stay as they are.
    void setOptions(const Options& options);
    void setTrace(TraceFn trace) { trace_ = std::move(trace); }

    // One byte from the host, arrived at `now`. Answers are appended to `out`.
    void feed(uint8_t byte, TimePoint now, std::vector<Unit>& out);
    // Traces host bytes that began no frame, once a batch of input has been fed.
    void flushJunk();

    // The next unit of a running demonstration, made on demand; null when none is running.
    const Unit* peekStream();
    // A receive run is under way (or its last frames are still queued).
    bool streaming() const { return demo_.active || !demo_.pending.empty(); }
    Unit popStream();

    bool silent() const { return silent_; }
    // A Function Image or data upload has begun and not ended.
    bool uploading() const { return fi_.stage != FiStage::Idle || data_.stage != DataStage::Idle; }
    bool inBootloader() const { return bootloader_; }
    uint64_t requests() const { return requests_; }
    uint64_t protocolErrors() const { return protocolErrors_; }
    uint64_t flashBlocks() const { return flashBlocks_; }
    uint64_t framesDropped() const { return framesDropped_; }
    const std::vector<uint8_t>& firmware() const { return firmware_; }
    const std::vector<uint8_t>& lastSettings() const { return lastSettings_; }
    const LoadedImage& loadedImage() const { return loadedImage_; }
    const std::vector<uint8_t>& loadedData() const { return loadedData_; }

private:
    enum class ParseState { Idle, Code, Length, Payload, Settings, RawBlock };
    enum class FiStage { Idle, Ndb, Header, Data, CheckSum, ProdCode };
    enum class DataStage { Idle, Header, Data };

    struct FiSession {
        FiStage stage = FiStage::Idle;
        int block = 0;  // 0, 1: data blocks; 2: activation record
        std::vector<uint8_t> bytes[2];
        LoadedImage image;
        bool bad = false;
    };
    struct DataSession {
        DataStage stage = DataStage::Idle;
        size_t expected = 0;
        std::vector<uint8_t> bytes;
        bool bad = false;
    };
    struct Demo {
        bool active = false;
        uint8_t mode = 0;
        unsigned headerLength = 0, dataLength = 0, frames = 0, sent = 0;
        TimePoint start{};
        Clock::duration frameTime{};
        Prng prng;
        std::deque<Unit> pending;
    };
    struct Flash {
        size_t blocks = 0, taken = 0;
        std::vector<uint8_t> image;
    };

    void frameComplete(TimePoint now, std::vector<Unit>& out);
    void handleScript(TimePoint now, std::vector<Unit>& out);
    void handleBootloader(TimePoint now, std::vector<Unit>& out);
    bool lengthIsRight() const;
    void protocolError() { ++protocolErrors_; }

    void answerIdentity(std::vector<Unit>& out);
    void answerFirmware(const FirmwareVersion& v, std::vector<Unit>& out);
    void answerCrc(std::vector<Unit>& out);
    void reFlash(TimePoint now, std::vector<Unit>& out);
    void fiStep(TimePoint now, std::vector<Unit>& out);
    void finishFi(TimePoint now, std::vector<Unit>& out);
    void dataStep(TimePoint now, std::vector<Unit>& out);
    void finishData(TimePoint now, std::vector<Unit>& out);
    void startDemo(TimePoint now, std::vector<Unit>& out);
    void makeDemoFrame();
    void flashHandshake(uint8_t byte, TimePoint now, std::vector<Unit>& out);
    void rawBlockComplete(TimePoint now, std::vector<Unit>& out);

    // A frame answering the current request; --wrong-ack changes its code.
    void reply(uint8_t code, const std::vector<uint8_t>& payload, TimePoint now,
               std::vector<Unit>& out);
    void report(uint8_t code, const std::vector<uint8_t>& payload, TimePoint ready,
                std::vector<Unit>& out);

    Options opt_;
    TraceFn trace_;
    bool bootloader_ = false;
    bool silent_ = false;
    std::vector<uint8_t> firmware_;

    ParseState state_ = ParseState::Idle;
    std::vector<uint8_t> unit_;  // the host's unit being received, as on the wire
    std::vector<uint8_t> junk_;
    uint8_t code_ = 0, length_ = 0;
    size_t need_ = 0;
    TimePoint lastByte_{};

    FiSession fi_;
    DataSession data_;
    Demo demo_;
    Flash flash_;

    std::vector<uint8_t> lastSettings_;
    LoadedImage loadedImage_;
    std::vector<uint8_t> loadedData_;
    uint64_t requests_ = 0, protocolErrors_ = 0, flashBlocks_ = 0, framesDropped_ = 0;
};

}  // namespace sim
