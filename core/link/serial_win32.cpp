// Win32 comm API backend of serial::Serial.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "core/link/serial.h"
#include "core/link/serial_detail.h"
#include "core/link/serial_impl.h"

namespace serial {

namespace {

// Gives the system's message without its closing period and line break, because the callers add
// their own period. A code without a message, say 9999, becomes "error 9999".
std::string systemText(DWORD err) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string out = n && text ? std::string(text, n) : "error " + std::to_string(err);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the buffer, so it is released here,
    // after out has taken its copy.
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' ||
                            out.back() == ' '))
        out.pop_back();
    return out;
}

// Errors of a port that was open and whose adapter went away.
bool isGoneError(DWORD err) {
    // Access denied counts as a lost device here, while openError reads the same code as a port
    // held by another program. Use this test only for a handle that had already been opened.
    return err == ERROR_ACCESS_DENIED || err == ERROR_BAD_COMMAND || err == ERROR_GEN_FAILURE ||
           err == ERROR_DEVICE_REMOVED || err == ERROR_DEVICE_NOT_CONNECTED ||
           err == ERROR_INVALID_HANDLE || err == ERROR_OPERATION_ABORTED ||
           err == ERROR_FILE_NOT_FOUND;
}

IOException openError(const std::string& port, DWORD err) {
    // Windows opens COM ports exclusively: access denied means another program has it.
    if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
        return IOException(detail::inUseText(port));
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
        err == ERROR_DEVICE_NOT_CONNECTED)
        return IOException(detail::notConnectedText(port));
    return IOException("Cannot open " + port + ": " + systemText(err) + ".");
}

// The verb phrase in doing goes straight before the port name: "read from" and COM3 give "Cannot
// read from COM3: ...". A lost device gets the not-connected text instead, whatever was being
// done.
IOException ioError(const std::string& port, const char* doing, DWORD err) {
    if (isGoneError(err)) return IOException(detail::notConnectedText(port));
    return IOException(std::string("Cannot ") + doing + " " + port + ": " + systemText(err) + ".");
}

// Where size_t has 64 bits, a plain cast would turn 4294967296 into 0. Clamping asks for
// 4294967295 instead, and the caller learns from the returned count that less was moved.
DWORD clampToDword(size_t n) { return n > MAXDWORD ? MAXDWORD : DWORD(n); }

}  // namespace

bool Serial::Impl::isOpen() const { return handle != INVALID_HANDLE_VALUE; }

void Serial::Impl::open() {
    if (port.empty()) throw std::invalid_argument("No serial port name is set.");
    if (isOpen()) throw SerialException(openPath + " is already open.");
    // COM10 and above are reachable only through the device namespace.
    const std::string path = port.compare(0, 4, "\\\\.\\") == 0 ? port : "\\\\.\\" + port;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw openError(port, GetLastError());
    // Both members are set before configuring: configure() and applyTimeouts() return at once
    // without a handle, and their error texts name openPath.
    handle = h;
    openPath = port;
    try {
        configure();
        applyTimeouts();
    } catch (...) {
        // A port that refuses its settings is not left half open: the handle is released and the
        // original exception goes on to the caller.
        close();
        throw;
    }
}

void Serial::Impl::close() {
    if (!isOpen()) return;
    CloseHandle(handle);  // a vanished device still releases the handle
    // The reset makes isOpen() false, so a second close() does nothing and the old handle value is
    // not closed twice.
    handle = INVALID_HANDLE_VALUE;
}

void Serial::Impl::configure() {
    // On a closed port this is no error: the settings stay in the members and open() applies them.
    if (!isOpen()) return;
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    // The driver's current state is read first so that DCB fields not assigned below keep their
    // values.
    if (!GetCommState(handle, &dcb)) throw ioError(openPath, "configure", GetLastError());
    dcb.BaudRate = baudrate;
    dcb.ByteSize = BYTE(bytesize);
    dcb.Parity = parity == parity_odd ? ODDPARITY : parity == parity_even ? EVENPARITY : NOPARITY;
    dcb.StopBits = stopbits == stopbits_two ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = parity != parity_none;
    dcb.fOutxCtsFlow = flowcontrol == flowcontrol_hardware;
    // Under hardware flow control the driver drives RTS itself; otherwise the line is simply held
    // on.
    dcb.fRtsControl =
        flowcontrol == flowcontrol_hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = flowcontrol == flowcontrol_software;
    dcb.fInX = flowcontrol == flowcontrol_software;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // A line error must not stall every later read until ClearCommError.
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb)) throw ioError(openPath, "configure", GetLastError());
}

// Nothing to do here, since Windows closes a process's handles when it ends.
void releaseOpenPortsForExit() {}

namespace detail {

// Timeout::max() becomes 0, which Win32 takes as no limit between bytes, so the total limit alone
// ends a read. That total is the multiplier times the bytes asked for, plus the constant: 2 and
// 100 with 7 bytes give 114 ms.
CommTimeouts commTimeoutsFor(const Timeout& timeout) {
    // With MAXDWORD the driver hands back whatever is already there, so a 7-byte answer whose
    // first bytes had come would be cut short.
    const uint32_t interval =
        timeout.inter_byte_timeout == Timeout::max() ? 0 : timeout.inter_byte_timeout;
    return {interval, timeout.read_timeout_multiplier, timeout.read_timeout_constant,
            timeout.write_timeout_multiplier, timeout.write_timeout_constant};
}

}  // namespace detail

void Serial::Impl::applyTimeouts() {
    // As in configure(), a closed port is left alone; open() applies the stored timeouts later.
    if (!isOpen()) return;
    const detail::CommTimeouts c = detail::commTimeoutsFor(timeout);
    COMMTIMEOUTS t;
    t.ReadIntervalTimeout = c.readInterval;
    t.ReadTotalTimeoutMultiplier = c.readMultiplier;
    t.ReadTotalTimeoutConstant = c.readConstant;
    t.WriteTotalTimeoutMultiplier = c.writeMultiplier;
    t.WriteTotalTimeoutConstant = c.writeConstant;
    if (!SetCommTimeouts(handle, &t)) throw ioError(openPath, "configure", GetLastError());
}

size_t Serial::Impl::available() {
    if (!isOpen()) return 0;
    DWORD errors = 0;
    COMSTAT status;
    ZeroMemory(&status, sizeof status);
    // This call fetches the queue count and also clears a pending line error. The error flags
    // themselves are not looked at; only a failed call throws.
    if (!ClearCommError(handle, &errors, &status))
        throw ioError(openPath, "read from", GetLastError());
    return status.cbInQue;
}

size_t Serial::Impl::read(uint8_t* buffer, size_t size) {
    if (!isOpen()) throw PortNotOpenedException("read: the serial port is not open.");
    if (size == 0) return 0;
    DWORD got = 0;
    // A timeout is not a failure for ReadFile: it succeeds with the bytes that came, so the result
    // may be less than size, or 0.
    if (!ReadFile(handle, buffer, clampToDword(size), &got, nullptr))
        throw ioError(openPath, "read from", GetLastError());
    return got;
}

size_t Serial::Impl::write(const uint8_t* data, size_t size) {
    if (!isOpen()) throw PortNotOpenedException("write: the serial port is not open.");
    if (size == 0) return 0;
    DWORD done = 0;
    // A write that times out likewise returns normally with a short count, so callers must compare
    // the result with size.
    if (!WriteFile(handle, data, clampToDword(size), &done, nullptr))
        throw ioError(openPath, "write to", GetLastError());
    return done;
}

}  // namespace serial

#endif  // _WIN32
