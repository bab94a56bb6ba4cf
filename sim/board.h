// The simulated KM7316B on a pseudo-terminal. start() opens the pty and serves it on a thread of
// its own until stop(); the host opens path() like any serial port and speaks to it in bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/options.h"

namespace sim {

class Board {
public:
    explicit Board(Options options = {});
    ~Board();  // stops
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Opens the pty (raw mode on its slave side, which the board keeps open itself so the master
    // never sees a hang-up before the host opens it) and starts serving. Throws std::runtime_error
    // with the failing call when the pty or the trace file cannot be opened, or when already started.
    void start();
    // Stops serving and closes the pty. Safe to call twice, or without start().
    void stop();
    // The slave device, e.g. "/dev/pts/3"; empty before start(). After pull() the device
    // that was; after a plug() that follows it, the new one.
    std::string path() const;

    // Plugged in and pulled out, seen through a folder of links like /dev/serial/by-id.
    // Makes `link` (a path; the folder must exist) lead to the board's pty, replacing what was
    // there; an empty `link` makes none. After pull() the board first comes back on a new pty (another device node, as in
    // another USB socket) and restarted: nothing loaded, in its start mode. Throws
    // std::runtime_error when not started or when the link or the pty cannot be made.
    void plug(const std::string& link);
    // As an adapter pulled out: removes the link plug() made and hangs up the pty, so a host
    // holding the port sees it fail and its device node is gone. Does nothing when pulled.
    void pull();
    // True from pull() until the next plug().
    bool pulled() const;

    // Faults, pacing and identity apply at once, from the next unit on; the firmware image, the
    // start mode and the trace file only at start().
    void setOptions(const Options& options);
    Options options() const;

    Stats stats() const;
    // The trace lines kept so far ("H>B 7E 0F", "B>H 7E 0F 08 ..."), oldest first.
    std::vector<std::string> trace() const;
    // The last 16 settings bytes after StartDemo; empty before the first.
    std::vector<uint8_t> lastSettings() const;
    // The last Function Image and data block the board accepted (FILoaded, DataLoaded).
    LoadedImage loadedImage() const;
    std::vector<uint8_t> loadedData() const;
    // The firmware image CrcReq covers; a flash download replaces it.
    std::vector<uint8_t> firmware() const;
    // One line of figures: bytes sent and received, RxData payload, requests, errors, lag.
    std::string summary() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
