// Cuts the board's reply frames out of the received byte stream, one byte at a time.
// Frames: 7E, code, length, payload; code 0x0F has no length byte and 14 payload bytes.
// No checksum, no escaping: a 7E inside a payload is payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ReplyParser {
public:
    enum class State { WaitStart, WaitCode, WaitLength, Payload };

    // What one byte completed, if anything.
    struct Event {
        enum class Kind { None, Dispatch, Show };
        Kind kind = Kind::None;
        uint8_t code = 0;
        // Show only: the payload, followed by a zero byte. Valid until the next step() or reset().
        const uint8_t* payload = nullptr;
        size_t length = 0;
    };

    static constexpr size_t kPayloadArea = 1024;
    static constexpr uint8_t kIdentityPayload = 14;

    // Feeds one byte. Returns Dispatch for a frame whose length byte was 0, Show for a frame
    // with a payload, None otherwise. State carries over between calls; nothing allocates.
    Event step(uint8_t b);
    // Drops any partial frame and waits for the next 7E.
    void reset();
    State state() const { return state_; }

private:
    void beginPayload(uint8_t length);

    State state_ = State::WaitStart;
    uint8_t code_ = 0;
    uint8_t remaining_ = 0;
    size_t count_ = 0;
    uint8_t data_[kPayloadArea] = {};
};

// What a completed frame asks the application to do.
enum class ReplyAction {
    None,            // unknown code without payload: ignored
    Identity,        // 0x0F WhoAreYouAck -> reflash log
    Firmware,        // 0x42 FirmwareAck -> reflash log
    Crc,             // 0x44 CrcAck -> reflash log
    RxData,          // 0x93 -> config log and rx_log.txt
    BoardText,       // any other code with payload -> config log
    LoadFIAck,       // 0x81: run the Function Image upload
    FILoaded,        // 0x8C
    FILoadFailed,    // 0x8D
    StartEcho,       // 0x8E
    StopEcho,        // 0x8F
    TxPrbsStarted,   // 0x90
    TxNullStarted,   // 0x91
    LoadDataAck,     // 0x95: run the data file upload
    DataLoaded,      // 0x98
    DataLoadFailed,  // 0x99
};

ReplyAction classify(const ReplyParser::Event& event);

// One finished reply, classified once where it was parsed: what arrived, its code and payload.
struct Reply {
    ReplyAction action = ReplyAction::None;
    uint8_t code = 0;
    // The payload bytes; empty for a frame whose length byte was 0.
    std::vector<uint8_t> payload;
};

// The reply a Dispatch or Show event finished (classified); None for an event of kind None.
Reply replyOf(const ReplyParser::Event& event);
