/*
 * Forwards the public calls to Impl, which holds both the settings and the open port, so settings
 * made while closed take effect at the next open().
 */
#include "core/link/serial.h"

#include "core/link/serial_impl.h"

namespace serial {

Serial::Serial(const std::string& port, uint32_t baudrate, Timeout timeout, bytesize_t bytesize,
               parity_t parity, stopbits_t stopbits, flowcontrol_t flowcontrol)
    : pimpl_(new Impl) {
    pimpl_->port = port;
    pimpl_->baudrate = baudrate;
    pimpl_->timeout = timeout;
    pimpl_->bytesize = bytesize;
    pimpl_->parity = parity;
    pimpl_->stopbits = stopbits;
    pimpl_->flowcontrol = flowcontrol;
    // Comes last because open() configures the port from the fields above. If it throws, ~Serial
    // does not run, so the backend has to release the port itself.
    if (!port.empty()) pimpl_->open();
}

// Impl declares no destructor, so without this call the port would stay open.
Serial::~Serial() { pimpl_->close(); }

void Serial::open() { pimpl_->open(); }
bool Serial::isOpen() const { return pimpl_->isOpen(); }
void Serial::close() { pimpl_->close(); }
size_t Serial::available() { return pimpl_->available(); }
size_t Serial::read(uint8_t* buffer, size_t size) { return pimpl_->read(buffer, size); }
size_t Serial::write(const uint8_t* data, size_t size) { return pimpl_->write(data, size); }
bool Serial::lowLatency() const { return pimpl_->lowLatency; }
// A port already open stays on its old device until it is closed and reopened.
void Serial::setPort(const std::string& port) { pimpl_->port = port; }
std::string Serial::getPort() const { return pimpl_->port; }
void Serial::setBaudrate(uint32_t baudrate) {
    pimpl_->baudrate = baudrate;
    pimpl_->configure();
}
uint32_t Serial::getBaudrate() const { return pimpl_->baudrate; }
void Serial::setTimeout(const Timeout& timeout) {
    pimpl_->timeout = timeout;
    pimpl_->applyTimeouts();
}
Timeout Serial::getTimeout() const { return pimpl_->timeout; }

}  // namespace serial
