// What became of one use of the link: a request, a receive poll or a whole transfer. The one
// result type of the board session and of the uploads and the flash below it; every caller
// (window handlers, command line) maps it to its own texts. Also the hooks a transfer takes:
// progress and cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/link/answer_waits.h"
#include "core/link/serial.h"

// Which failure of the serial layer (or of opening without a port name) ended the call.
enum class PortFault : uint8_t {
    None,
    NoPort,       // std::invalid_argument: no port name is set
    AlreadyOpen,  // serial::SerialException (the only one the serial layer throws: open twice)
    NotOpen,      // serial::PortNotOpenedException: read or write on a closed port
    Io,           // serial::IOException (missing, busy, no permission, hang-up), any other Error
};

// The exchange a transfer was at, named after the host's frame (or the board's answer when
// nothing is sent).
enum class Step : uint8_t {
    None,          // not a transfer, or nothing exchanged yet
    // Function Image upload
    SendNdb,       // 7E 82 01 n            -> 7E 83 00
    SendDbHdr,     // 7E 84 04 ptr len      -> 7E 85 00 (block 1, block 2, activation record)
    SendDbData,    // 7E 86 n, n bytes      -> 7E 87 00
    FICheckSum,    // 7E 88 04, 8 bytes     -> 7E 89 00
    FIProdCode,    // 7E 8A 00              -> 7E 8B 04 code version
    FILoaded,      // nothing sent; 7E 8C 00 awaited (7E 8D 00 is the board's refusal)
    LoadFIReq,     // 7E 80 00              -> 7E 81 00 (LoadFIAck), which asks for the upload
    // data upload
    SendDataHdr,   // 7E 96 02 count        -> 7E 97 00
    SendData,      // 7E 9A n, n bytes      -> 7E 9B 00
    LoadDataReq,   // 7E 94 00              -> 7E 95 00 (LoadDataAck), which asks for the upload
    DataLoaded,    // nothing sent; 7E 98 00 awaited (7E 99 00 is the board's refusal)
    // flash
    Drain,         // stale input read and dropped; nothing sent
    ArmCodeFlash,  // 7E 39 blocks          -> 12 (FlashReady)
    FlashBlock,    // 512 raw bytes         -> 12 (FlashReady), or 10 (FlashDone) after the last
};

// The frame name of a step, e.g. "SendDbHdr"; "" for Step::None.
const char* stepName(Step step);

struct Outcome {
    enum class Kind : uint8_t {
        Done,         // every byte went out; for a transfer, the board confirmed the whole
        ShortWrite,   // a write timed out with part of its bytes sent; nothing sent after it
        NotOpen,      // the call needs an open port, found it closed and sent nothing
        OpenFailed,   // opening the port failed: fault and text say why; the port is closed
        PortFailed,   // the serial layer failed on the open port: fault and text say why
        FileFailed,   // the file or image cannot be read (or is not allowed): see each call
        BoardFailed,  // an answer of the board was missing or not the one awaited
        Cancelled,    // the cancel flag was seen between two exchanges; nothing sent after
    };

    Kind kind = Kind::Done;
    // OpenFailed and PortFailed: which failure, and the serial layer's own text (it names the
    // device and says what a person can do, e.g. "... is in use by another program").
    PortFault fault = PortFault::None;
    std::string text;
    // This call opened the port before its exchange (the window then says "Device opened").
    // Also set when the exchange failed afterwards.
    bool opened = false;

    // Transfers: the exchange the transfer ended at (failed in, or, when cancelled, the one that
    // was not begun), and the progress then (units as in Progress).
    Step step = Step::None;
    uint32_t done = 0;
    uint32_t total = 0;
    // BoardFailed: the code (or, for the flash, the raw byte) awaited; whether an answer of
    // the awaited size arrived before the read timeout (4000 ms), and its code or byte.
    uint8_t awaited = 0;
    bool answered = false;
    uint8_t answer = 0;
    // Transfers: how long the board's answers kept it waiting beyond the wire, and how long the
    // whole operation took (also when it failed or was cancelled part way).
    ExchangeFigures figures;

    bool ok() const { return kind == Kind::Done; }
    // OpenFailed or PortFailed.
    bool portFailed() const { return kind == Kind::OpenFailed || kind == Kind::PortFailed; }
};

// How far a transfer is: `done` of `total`, in bytes of the image or data file the board has
// acknowledged (Function Image and data uploads), or in 512-byte blocks written (flash).
struct Progress {
    Step step = Step::None;  // the exchange just finished
    uint32_t done = 0;
    uint32_t total = 0;
};

// What a transfer takes besides the port. Both are optional.
struct TransferHooks {
    // Called on the transfer's own (calling) thread: once with done 0 before the first
    // exchange, then after every finished exchange. It must not use the session or the port.
    std::function<void(const Progress&)> progress;
    // Read before each stop-and-wait exchange, never inside a frame or a 512-byte block: once
    // true, the transfer ends with Kind::Cancelled and sends nothing more. May be set from any
    // thread; must outlive the call.
    const std::atomic<bool>* cancel = nullptr;

    void report(Step step, uint32_t done, uint32_t total) const {
        if (progress) progress(Progress{step, done, total});
    }
    bool cancelled() const { return cancel != nullptr && cancel->load(); }
};

// The serial layer's failure as a value. Runs `action`; returns the fault and text when it threw
// serial::Error (any of the three) or std::invalid_argument (an open without a port name),
// nothing when it returned. Any other exception passes through.
struct PortFailure {
    PortFault fault;
    std::string text;
};
template <typename Action>
std::optional<PortFailure> portFailureOf(Action&& action) {
    try {
        action();
        return std::nullopt;
    } catch (const serial::SerialException& e) {
        return PortFailure{PortFault::AlreadyOpen, e.what()};
    } catch (const serial::PortNotOpenedException& e) {
        return PortFailure{PortFault::NotOpen, e.what()};
    } catch (const serial::Error& e) {
        return PortFailure{PortFault::Io, e.what()};
    } catch (const std::invalid_argument& e) {
        return PortFailure{PortFault::NoPort, e.what()};
    }
}

// An Outcome of `kind` carrying a port failure.
inline Outcome outcomeOf(Outcome::Kind kind, const PortFailure& failure) {
    Outcome o;
    o.kind = kind;
    o.fault = failure.fault;
    o.text = failure.text;
    return o;
}
