// The state behind serial::Serial. Each backend (serial_posix.cpp, serial_win32.cpp) defines
// the operations; serial.cpp forwards the public calls to them.
#pragma once

#include <cstdint>
#include <string>

#include "core/link/serial.h"

namespace serial {

class Serial::Impl {
public:
    std::string port;
    uint32_t baudrate = 9600;
    Timeout timeout;
    bytesize_t bytesize = eightbits;
    parity_t parity = parity_none;
    stopbits_t stopbits = stopbits_one;
    flowcontrol_t flowcontrol = flowcontrol_none;
    std::string openPath;  // the name the port was opened with, for messages
    // The driver's low-latency mode is on for the open port (asked for at open on Linux).
    bool lowLatency = false;
#ifdef _WIN32
    void* handle = reinterpret_cast<void*>(intptr_t(-1));  // INVALID_HANDLE_VALUE
#else
    int fd = -1;
    bool changedLatency = false;  // open set the low-latency flag; close puts savedSerialFlags back
    int savedSerialFlags = 0;
    void askLowLatency();
    void restoreLatency();
#endif

    bool isOpen() const;
    void open();
    // Releases the port whatever state the device is in; never throws.
    void close();
    // Apply the settings to an open port; nothing when closed.
    void configure();
    void applyTimeouts();
    size_t available();
    size_t read(uint8_t* buffer, size_t size);
    size_t write(const uint8_t* data, size_t size);
};

}  // namespace serial
