/*
 * Forwards each call to one serial port object. The port name comes first, then open() applies the
 * line settings and timeouts, and reads and writes follow. Failures travel to the caller as
 * exceptions, except in the destructor.
 */
#include "core/link/io_device.h"

// Built without a name, so nothing is opened until open().
IODevice::IODevice()
    : serial_(std::string(), 9600, serial::Timeout(), serial::eightbits, serial::parity_none,
              serial::stopbits_one, serial::flowcontrol_none) {}

IODevice::~IODevice() {
    try {
        serial_.close();
    } catch (...) {
        // A destructor must not throw; the descriptor is released by then anyway.
    }
}

bool IODevice::open() {
    // The name is looked up at each open, so a setPort() on an open port changes nothing until the
    // next one.
    serial_.setPort(portName_ ? *portName_ : std::string());
    serial_.setBaudrate(kBaudRate);
    serial::Timeout timeout;
    timeout.inter_byte_timeout = serial::Timeout::max();
    timeout.read_timeout_constant = kTimeoutMs;
    // A zero multiplier keeps the limit at 4000 ms however many bytes are asked for.
    timeout.read_timeout_multiplier = 0;
    timeout.write_timeout_constant = kTimeoutMs;
    timeout.write_timeout_multiplier = 0;
    serial_.setTimeout(timeout);
    serial_.open();
    return false;
}

bool IODevice::isOpen() { return serial_.isOpen(); }

size_t IODevice::available() { return serial_.available(); }

bool IODevice::close() {
    serial_.close();
    return false;
}

size_t IODevice::read(uint8_t* buffer, size_t count) { return serial_.read(buffer, count); }

size_t IODevice::write(const uint8_t* data, size_t count) { return serial_.write(data, count); }

bool IODevice::lowLatency() { return serial_.lowLatency(); }

void IODevice::setPort(const std::string* name) { portName_ = name; }
