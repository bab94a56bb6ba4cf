// The one serial connection to the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/link/serial.h"

// Passes straight to serial::Serial: no buffering, no retries. Virtual so a test double can
// stand in. Every open applies 115200 8N1, no flow control, 4000 ms read and write timeouts.
class IODevice {
public:
    IODevice();
    virtual ~IODevice();  // closes the port; never lets an exception escape
    IODevice(const IODevice&) = delete;
    IODevice& operator=(const IODevice&) = delete;

    virtual bool open();     // always false; failures are thrown (see serial::Serial::open)
    virtual bool isOpen();
    virtual size_t available();
    virtual bool close();    // always false; never throws, also when the device vanished
    virtual size_t read(uint8_t* buffer, size_t count);
    virtual size_t write(const uint8_t* data, size_t count);
    // The driver's low-latency mode is on for the open port (see serial::Serial::lowLatency).
    virtual bool lowLatency();

    // Not copied: the string must outlive the device (it lives in the frame's portList).
    void setPort(const std::string* name);
    const std::string* port() const { return portName_; }

    static constexpr uint32_t kBaudRate = 115200;
    static constexpr uint32_t kTimeoutMs = 4000;

private:
    serial::Serial serial_;
    const std::string* portName_ = nullptr;
};
