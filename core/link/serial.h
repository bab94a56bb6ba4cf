// Serial port access: our own small port class, termios on POSIX, the Win32 comm API on Windows.
// It behaves the same on a real tty and on a pseudo-terminal, so the simulated board exercises
// the real code path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/link/port_entry.h"

namespace serial {

// The common base of the three failures below, so a caller that treats them alike catches once.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// Any failure of a port that is already open when it should not be (open twice).
class SerialException : public Error {
public:
    explicit SerialException(const std::string& what) : Error(what) {}
};

// The operating system refused or lost the port: missing, busy, no permission, hang-up.
// The text names the device and says what a person can do about it.
class IOException : public Error {
public:
    explicit IOException(const std::string& what) : Error(what) {}
};

// read/write on a closed port.
class PortNotOpenedException : public Error {
public:
    explicit PortNotOpenedException(const std::string& what) : Error(what) {}
};

enum bytesize_t { fivebits = 5, sixbits = 6, sevenbits = 7, eightbits = 8 };
enum parity_t { parity_none = 0, parity_odd = 1, parity_even = 2 };
enum stopbits_t { stopbits_one = 1, stopbits_two = 2 };
enum flowcontrol_t { flowcontrol_none = 0, flowcontrol_software, flowcontrol_hardware };

// The five timeout values, milliseconds each, in this order. A read waits at most
// read_timeout_constant + read_timeout_multiplier * size; inter_byte_timeout, when neither 0
// nor max(), also ends it once that long passed without a new byte (0 and max(): no limit).
struct Timeout {
    static uint32_t max() { return 0xFFFFFFFFu; }
    uint32_t inter_byte_timeout = 0;
    uint32_t read_timeout_constant = 0;
    uint32_t read_timeout_multiplier = 0;
    uint32_t write_timeout_constant = 0;
    uint32_t write_timeout_multiplier = 0;
};

// The machine's serial ports, in the platform's order. Parallel (LPT) ports are left out.
// When ZERAVEL_PORTS is set, exactly the paths it names (':' on POSIX, ';' on Windows; empty
// means none) are returned instead; otherwise, when ZERAVEL_PORTS_DIR names a folder, its links
// (see detail::ports_from_folder). Read afresh at each call. Never throws.
std::vector<PortEntry> list_ports();

// Splits a ZERAVEL_PORTS value into entries; empty pieces are skipped. Exposed for tests.
std::vector<PortEntry> ports_from_list(const std::string& value, char separator);

// For a program about to end from a signal handler (_exit, no destructors): clears the
// exclusive flag and drops the lock of every port this process holds open, so the next program
// can open them. Async-signal-safe; does nothing on Windows, where the system releases a port
// with the process.
void releaseOpenPortsForExit();

class Serial {
public:
    // An empty port name opens nothing.
    explicit Serial(const std::string& port = std::string(), uint32_t baudrate = 9600,
                    Timeout timeout = Timeout(), bytesize_t bytesize = eightbits,
                    parity_t parity = parity_none, stopbits_t stopbits = stopbits_one,
                    flowcontrol_t flowcontrol = flowcontrol_none);
    ~Serial();  // closes, never throws
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    // Throws std::invalid_argument when no port name is set, SerialException when already
    // open, IOException when the operating system refuses the port.
    void open();
    bool isOpen() const;
    // Releases the port; closing a closed port, or one whose device vanished, does nothing
    // and does not throw.
    void close();

    // Bytes received and not yet read; 0 when closed. IOException on a hang-up.
    size_t available();
    // Returns as soon as size bytes arrived, or when the read timeout (constant +
    // multiplier * size, monotonic clock) runs out, with fewer. PortNotOpenedException when
    // closed, IOException on a read error or hang-up.
    size_t read(uint8_t* buffer, size_t size);
    // Returns the count written; fewer than size only when the write timeout ran out.
    // PortNotOpenedException when closed, IOException on a write error or hang-up.
    size_t write(const uint8_t* data, size_t size);

    // True while the port is open with the driver's low-latency mode on: asked for at open on
    // Linux (and the old flags put back at close). False when closed, when the driver or a pty
    // refused, and on Windows, where only the adapter's own setting decides.
    bool lowLatency() const;

    void setPort(const std::string& port);
    std::string getPort() const;
    void setBaudrate(uint32_t baudrate);
    uint32_t getBaudrate() const;
    void setTimeout(const Timeout& timeout);
    Timeout getTimeout() const;

    class Impl;

private:
    std::unique_ptr<Impl> pimpl_;
};

}  // namespace serial
