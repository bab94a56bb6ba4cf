// A stand-in for IODevice in unit tests of one routine: scripted incoming bytes, a record
// of every write, reads that come back short "after the timeout" without sleeping, and
// serial exceptions on demand. End-to-end paths are tested on a real pty instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/link/io_device.h"

class FakeIODevice : public IODevice {
public:
    enum class Op { Open, Available, Read, Write, Close };

    explicit FakeIODevice(bool startOpen = true) : open_(startOpen) {}

    // --- scripting the board's side ---

    // Bytes that have arrived (or will, in order) at the port.
    void queue(std::initializer_list<uint8_t> bytes) { queue(bytes.begin(), bytes.size()); }
    void queue(const std::vector<uint8_t>& bytes) { queue(bytes.data(), bytes.size()); }
    void queue(const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) incoming_.push_back(bytes[i]);
    }
    // Hex text such as "7E 83 00"; spaces and commas are ignored.
    void queueHex(const std::string& hex) { queue(parseHex(hex)); }
    // The board falls silent here: a read that reaches this point returns short (its timeout
    // ran out) and the bytes queued after it count as arriving later. An available() that
    // meets it first returns 0 once.
    void pause() { incoming_.push_back(kPause); }
    // Called with each write's bytes, after they are recorded; may queue an answer.
    void onWrite(std::function<void(const uint8_t*, size_t)> responder) {
        responder_ = std::move(responder);
    }

    // The next write takes only `accepted` bytes (a write timeout), then writes work again.
    void shortWriteNext(size_t accepted) {
        shortWrite_ = true;
        shortWriteCount_ = accepted;
    }
    // Throws serial::IOException with `what` from the operation once `callsFromNow` further
    // calls of it have passed (0: the very next call).
    void throwOn(Op op, const std::string& what = "fake: device lost", int callsFromNow = 0) {
        throws_.push_back(Scripted{op, callsFromNow, what});
    }
    // From now on available, read and write throw serial::IOException, like a pulled adapter.
    void hangUp(const std::string& what = "fake: the device is not connected") {
        hungUp_ = true;
        hangUpText_ = what;
    }

    // --- what happened ---

    const std::vector<uint8_t>& written() const { return written_; }
    // Each write call's bytes, in order.
    const std::vector<std::vector<uint8_t>>& writes() const { return writes_; }
    // The count asked for by each read call, in order.
    const std::vector<size_t>& readSizes() const { return readSizes_; }
    // Reads that came back with fewer bytes than asked.
    int timeouts() const { return timeouts_; }
    int openCalls() const { return openCalls_; }
    int closeCalls() const { return closeCalls_; }
    // Bytes still queued (pauses not counted).
    size_t pending() const {
        size_t n = 0;
        for (int b : incoming_) n += b != kPause;
        return n;
    }

    static std::vector<uint8_t> parseHex(const std::string& hex) {
        std::vector<uint8_t> out;
        int high = -1;
        for (char c : hex) {
            int v;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
            else continue;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(uint8_t(high * 16 + v));
                high = -1;
            }
        }
        return out;
    }

    // --- IODevice ---

    bool open() override {
        ++openCalls_;
        maybeThrow(Op::Open);
        if (open_) throw serial::SerialException("fake: already open");
        if (!port()) throw std::invalid_argument("fake: no port name");
        open_ = true;
        return false;
    }
    bool isOpen() override { return open_; }
    size_t available() override {
        maybeThrow(Op::Available);
        if (!open_) return 0;
        if (hungUp_) throw serial::IOException(hangUpText_);
        size_t n = 0;
        for (int b : incoming_) {
            if (b == kPause) break;
            ++n;
        }
        if (n == 0 && !incoming_.empty()) incoming_.pop_front();  // time passes
        return n;
    }
    bool close() override {
        ++closeCalls_;
        maybeThrow(Op::Close);
        open_ = false;
        return false;
    }
    size_t read(uint8_t* buffer, size_t count) override {
        readSizes_.push_back(count);
        maybeThrow(Op::Read);
        if (!open_) throw serial::PortNotOpenedException("fake: read on a closed port");
        if (hungUp_) throw serial::IOException(hangUpText_);
        size_t got = 0;
        while (got < count && !incoming_.empty() && incoming_.front() != kPause) {
            buffer[got++] = uint8_t(incoming_.front());
            incoming_.pop_front();
        }
        if (got < count) {
            ++timeouts_;
            if (!incoming_.empty()) incoming_.pop_front();  // the pause ran out with this read
        }
        return got;
    }
    size_t write(const uint8_t* data, size_t count) override {
        maybeThrow(Op::Write);
        if (!open_) throw serial::PortNotOpenedException("fake: write on a closed port");
        if (hungUp_) throw serial::IOException(hangUpText_);
        size_t n = count;
        if (shortWrite_) {
            shortWrite_ = false;
            if (shortWriteCount_ < n) n = shortWriteCount_;
        }
        written_.insert(written_.end(), data, data + n);
        writes_.emplace_back(data, data + n);
        if (responder_) responder_(data, n);
        return n;
    }

private:
    static constexpr int kPause = -1;
    struct Scripted {
        Op op;
        int callsLeft;
        std::string what;
    };

    void maybeThrow(Op op) {
        for (auto it = throws_.begin(); it != throws_.end(); ++it) {
            if (it->op != op) continue;
            if (it->callsLeft-- > 0) continue;
            const std::string what = it->what;
            throws_.erase(it);
            throw serial::IOException(what);
        }
    }

    bool open_;
    std::deque<int> incoming_;
    std::function<void(const uint8_t*, size_t)> responder_;
    bool shortWrite_ = false;
    size_t shortWriteCount_ = 0;
    std::vector<Scripted> throws_;
    bool hungUp_ = false;
    std::string hangUpText_;
    std::vector<uint8_t> written_;
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<size_t> readSizes_;
    int timeouts_ = 0;
    int openCalls_ = 0;
    int closeCalls_ = 0;
};
