#include "sim/board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "sim/board_logic.h"
#include "sim/prng.h"
#include "sim/protocol.h"

namespace sim {
namespace {

constexpr auto kLateDuplicateDelay = std::chrono::milliseconds(100);
// An upload the host has left unfinished for this long is over: its repeats may go.
constexpr auto kUploadAbandoned = std::chrono::seconds(1);
constexpr size_t kReadSize = 4096;
// Closing the master discards what the host has not read yet. Bytes reach the slave's queue a
// little after the write, so wait a moment at least, then until the queue is empty (or too long).
constexpr auto kHangupSettle = std::chrono::milliseconds(50);
constexpr auto kHangupGrace = std::chrono::milliseconds(500);
constexpr auto kHangupPoll = std::chrono::milliseconds(2);
// A paced wire is served in steps of at least this, not woken for every byte: bytes still never
// go faster than the wire (the schedule is kept), they just leave in small bursts.
constexpr auto kPacedStep = std::chrono::milliseconds(1);

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

double toMs(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Time one byte takes on an 8N1 wire (start bit, 8 data bits, stop bit); zero means no pacing.
Clock::duration byteTime(unsigned baud) {
    if (baud == 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / baud));
}

// Made beside `link` under a hidden name, then renamed over it: a look at the folder sees the
// old link or the new one, never none.
void makeLink(const std::string& target, const std::string& link) {
    const size_t nameAt = link.find_last_of('/') + 1;  // 0 without a folder
    const std::string temporary =
        link.substr(0, nameAt) + ".plug-" + std::to_string(::getpid()) + "-" + link.substr(nameAt);
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) throwErrno("symlink " + temporary);
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throwErrno("rename " + temporary + " to " + link);
    }
}

}  // namespace

struct Board::Impl {
    // Guards everything below but the descriptors' life, which only start() and stop() change.
    mutable std::mutex mu;
    Options opt;
    std::unique_ptr<BoardLogic> logic;
    std::thread thread;
    std::atomic<bool> stopping{false};
    bool started = false;
    int master = -1, slave = -1, wake = -1;
    std::string path;
    std::string link;  // made by plug(); empty when none
    bool pulled = false;

    // Bytes from the host, each with the time its last bit would have arrived.
    std::deque<uint8_t> inBytes;
    std::deque<TimePoint> inArrival;
    TimePoint rxClock{};

    // Units ready to go, units due later (sorted), and the unit being written.
    std::deque<Unit> answers;
    std::vector<Unit> timers;
    // --late-dup-ack: the repeats, held until no upload is under way and the host has been quiet
    // for a while, so they come after the exchanges they belong to however slowly the host runs.
    std::deque<Unit> lateDups;
    TimePoint lastHostByte{};
    std::deque<Unit> staged;
    struct Current {
        bool active = false;
        Unit unit;
        std::vector<size_t> cuts;  // ends of the pieces it goes out in
        size_t pos = 0, piece = 0;
        TimePoint pieceReady{};
    } cur;
    TimePoint txClock{};  // when the last byte written finishes on the paced wire
    std::optional<TimePoint> blockedSince;
    std::optional<TimePoint> hangupAt;  // when --hangup-after was reached
    Prng noise{0xBAD5EED};

    FILE* traceFile = nullptr;
    std::deque<std::string> traceLines;
    Stats stats;

    void run();
    void takeInput(TimePoint now);
    void route(std::vector<Unit>& out, TimePoint now);
    void addTimer(Unit u);
    void promoteTimers(TimePoint now);
    // When the first held repeat may go.
    TimePoint lateDupDue() const {
        const auto quiet = logic->uploading() ? kUploadAbandoned : kLateDuplicateDelay;
        return std::max(lateDups.front().ready, lastHostByte + quiet);
    }
    TimePoint pump(TimePoint now, bool& wantWrite);
    void stage(Unit u);
    void begin(Unit u);
    void readMaster(TimePoint now);
    void hangUp();
    void traceLine(const char* dir, const std::vector<uint8_t>& bytes);
    void openPty();
    void restart();
    void removeLink();
    void closeAll();
};

void Board::Impl::traceLine(const char* dir, const std::vector<uint8_t>& bytes) {
    if (!traceFile && opt.traceLinesKept == 0) return;
    static const char hex[] = "0123456789ABCDEF";
    std::string line(dir);
    line.reserve(4 + 3 * bytes.size());
    for (uint8_t b : bytes) {
        line += ' ';
        line += hex[b >> 4];
        line += hex[b & 15];
    }
    if (traceFile) {
        std::fputs(line.c_str(), traceFile);
        std::fputc('\n', traceFile);
        std::fflush(traceFile);
    }
    if (opt.traceLinesKept == 0) return;
    traceLines.push_back(std::move(line));
    while (traceLines.size() > opt.traceLinesKept) traceLines.pop_front();
}

void Board::Impl::addTimer(Unit u) {
    auto at = std::upper_bound(timers.begin(), timers.end(), u.ready,
                               [](TimePoint t, const Unit& x) { return t < x.ready; });
    timers.insert(at, std::move(u));
}

void Board::Impl::route(std::vector<Unit>& out, TimePoint now) {
    for (Unit& u : out) {
        u.ready += std::chrono::milliseconds(opt.replyDelayMs);
        if (opt.lateDupAck && u.ack) {
            Unit dup = u;
            dup.ack = false;
            dup.ready = u.ready + kLateDuplicateDelay;
            lateDups.push_back(std::move(dup));
        }
        if (u.ready > now)
            addTimer(std::move(u));
        else
            answers.push_back(std::move(u));
    }
    out.clear();
}

void Board::Impl::promoteTimers(TimePoint now) {
    size_t n = 0;
    while (n < timers.size() && timers[n].ready <= now) answers.push_back(std::move(timers[n++]));
    timers.erase(timers.begin(), timers.begin() + n);
    while (!lateDups.empty() && lateDupDue() <= now) {
        answers.push_back(std::move(lateDups.front()));
        lateDups.pop_front();
    }
}

void Board::Impl::takeInput(TimePoint now) {
    std::vector<Unit> out;
    while (!inBytes.empty() && inArrival.front() <= now) {
        uint8_t b = inBytes.front();
        TimePoint at = inArrival.front();
        inBytes.pop_front();
        inArrival.pop_front();
        logic->feed(b, at, out);
        route(out, now);
    }
    logic->flushJunk();
}

// Noise goes in front of a frame as a unit of its own, so the trace shows it apart.
void Board::Impl::stage(Unit u) {
    if (opt.garbage > 0 && u.kind == Unit::Kind::Frame) {
        Unit n;
        n.kind = Unit::Kind::Noise;
        n.ready = u.ready;
        for (unsigned i = 0; i < opt.garbage; ++i) {
            uint8_t b;
            do b = noise.byte();
            while (b == kFrameStart);
            n.bytes.push_back(b);
        }
        staged.push_back(std::move(n));
    }
    staged.push_back(std::move(u));
}

void Board::Impl::begin(Unit u) {
    size_t n = u.bytes.size();
    if (n == 0) return;
    cur.cuts.clear();
    if (opt.splitMs > 0 && u.kind == Unit::Kind::Frame && n >= 2) {
        // Three writes: the start byte, then the rest in two halves.
        for (size_t end : {size_t(1), 1 + (n - 1) / 2, n})
            if (cur.cuts.empty() || end > cur.cuts.back()) cur.cuts.push_back(end);
    } else {
        cur.cuts.push_back(n);
    }
    cur.pos = 0;
    cur.piece = 0;
    cur.pieceReady = u.ready;
    traceLine("B>H", u.bytes);
    cur.unit = std::move(u);
    cur.active = true;
}

void Board::Impl::hangUp() {
    ::close(master);
    ::close(slave);
    master = slave = -1;
    stats.hungUp = true;
    cur.active = false;
    answers.clear();
    timers.clear();
    lateDups.clear();
    staged.clear();
}

// Writes what is due; returns when something next falls due (max: nothing planned). Sets
// `wantWrite` when the pty is full and the rest must wait for room.
TimePoint Board::Impl::pump(TimePoint now, bool& wantWrite) {
    const Clock::duration bt = byteTime(opt.baud);
    for (;;) {
        if (master < 0) return TimePoint::max();
        if (opt.hangupAfter >= 0 && stats.bytesSent >= uint64_t(opt.hangupAfter)) {
            if (!hangupAt) hangupAt = now;
            int unread = 0;
            bool settled = now >= *hangupAt + kHangupSettle &&
                           ::ioctl(slave, FIONREAD, &unread) == 0 && unread == 0;
            if (!settled && now < *hangupAt + kHangupGrace) return now + kHangupPoll;
            hangUp();
            return TimePoint::max();
        }
        if (!cur.active) {
            if (staged.empty()) {
                if (!answers.empty()) {
                    stage(std::move(answers.front()));
                    answers.pop_front();
                } else if (const Unit* s = logic->peekStream()) {
                    if (s->ready > now) return s->ready;
                    stage(logic->popStream());
                } else {
                    return TimePoint::max();
                }
            }
            begin(std::move(staged.front()));
            staged.pop_front();
            if (!cur.active) continue;
        }
        const size_t end = cur.cuts[cur.piece];
        size_t n = end - cur.pos;
        if (cur.pieceReady > now) return cur.pieceReady;
        if (bt > Clock::duration::zero()) {
            // After waiting on a full pty, go on at the wire rate instead of in one burst.
            if (blockedSince) txClock = std::max(txClock, now - bt);
            TimePoint base = std::max(txClock, cur.pieceReady);
            if (base + bt > now) return base + bt;
            n = std::min<size_t>(n, 1 + (now - base - bt) / bt);
        }
        if (opt.hangupAfter >= 0) n = std::min<uint64_t>(n, uint64_t(opt.hangupAfter) - stats.bytesSent);
        ssize_t r = ::write(master, cur.unit.bytes.data() + cur.pos, n);
        if (r < 0) {
            if (errno != EAGAIN && errno != EINTR) {
                hangUp();
                return TimePoint::max();
            }
            r = 0;
        }
        if (r > 0) {
            if (blockedSince) {
                Clock::duration lag = now - *blockedSince;
                blockedSince.reset();
                ++stats.lagEvents;
                stats.maxLagMs = std::max(stats.maxLagMs, toMs(lag));
                stats.totalLagMs += toMs(lag);
            }
            if (bt > Clock::duration::zero()) txClock = std::max(txClock, cur.pieceReady) + bt * r;
            stats.bytesSent += size_t(r);
            cur.pos += size_t(r);
            if (cur.pos == end && ++cur.piece == cur.cuts.size()) {
                stats.rxPayloadBytes += cur.unit.rxPayload;
                if (cur.unit.frameEnd) {
                    ++stats.radioFrames;
                    if (cur.unit.rtcmCorrupt) ++stats.rtcmCorrupt;
                    else if (cur.unit.rtcmNumber >= 0) ++stats.rtcmIntact[unsigned(cur.unit.rtcmNumber)];
                }
                cur.active = false;
            } else if (cur.pos == end) {
                cur.pieceReady = now + std::chrono::milliseconds(opt.splitMs);
            }
        }
        if (size_t(r) < n) {
            // The host does not keep up: a real wire would lose bytes for as long as this lasts.
            if (!blockedSince) blockedSince = now;
            wantWrite = true;
            return TimePoint::max();
        }
    }
}

void Board::Impl::readMaster(TimePoint now) {
    uint8_t buf[kReadSize];
    ssize_t r = ::read(master, buf, sizeof buf);
    if (r < 0) {
        if (errno == EIO) hangUp();  // only if the slave went away under us
        return;
    }
    const Clock::duration bt = byteTime(opt.baud);
    stats.bytesReceived += size_t(r);
    if (r > 0) lastHostByte = now;
    for (ssize_t i = 0; i < r; ++i) {
        rxClock = std::max(rxClock, now) + bt;
        inBytes.push_back(buf[i]);
        inArrival.push_back(bt > Clock::duration::zero() ? rxClock : now);
    }
}

void Board::Impl::run() {
    while (!stopping.load()) {
        TimePoint wakeAt;
        bool wantWrite = false;
        int fd;
        {
            std::lock_guard<std::mutex> lock(mu);
            TimePoint now = Clock::now();
            takeInput(now);
            promoteTimers(now);
            wakeAt = pump(now, wantWrite);
            if (!inArrival.empty()) wakeAt = std::min(wakeAt, inArrival.front());
            if (!timers.empty()) wakeAt = std::min(wakeAt, timers.front().ready);
            if (!lateDups.empty()) wakeAt = std::min(wakeAt, lateDupDue());
            // Exchanges keep byte timing; only a long stream is served in steps.
            if (opt.baud > 0 && wakeAt != TimePoint::max() && logic->streaming())
                wakeAt = std::max(wakeAt, now + kPacedStep);
            fd = master;
        }
        pollfd fds[2] = {{wake, POLLIN, 0}, {fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
        timespec ts{};
        timespec* timeout = nullptr;
        if (wakeAt != TimePoint::max()) {
            auto left = std::max(wakeAt - Clock::now(), Clock::duration::zero());
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = time_t(ns / 1000000000);
            ts.tv_nsec = long(ns % 1000000000);
            timeout = &ts;
        }
        int ready = ::ppoll(fds, fd >= 0 ? 2 : 1, timeout, nullptr);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            // Woken by plug() or pull(): taken, or the wake would stay readable and spin us.
            uint64_t count = 0;
            ssize_t r = ::read(wake, &count, sizeof count);
            (void)r;
        }
        if (ready > 0 && fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            std::lock_guard<std::mutex> lock(mu);
            if (master >= 0) readMaster(Clock::now());
        }
    }
}

// A pty in raw mode at 115200 baud, its slave held open by the board for its whole life:
// without it the master reads EIO until the host opens.
void Board::Impl::openPty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) throwErrno("posix_openpt");
    if (::grantpt(master) != 0) throwErrno("grantpt");
    if (::unlockpt(master) != 0) throwErrno("unlockpt");
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) throwErrno("ptsname_r");
    path = name;
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throwErrno("open " + path);
    termios tio{};
    if (::tcgetattr(slave, &tio) != 0) throwErrno("tcgetattr");
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    if (::tcsetattr(slave, TCSANOW, &tio) != 0) throwErrno("tcsetattr");
}

// Power comes back: a fresh board on the same options, nothing queued.
void Board::Impl::restart() {
    logic.reset(new BoardLogic(opt));
    logic->setTrace([this](const std::vector<uint8_t>& bytes) { traceLine("H>B", bytes); });
    inBytes.clear();
    inArrival.clear();
    answers.clear();
    timers.clear();
    lateDups.clear();
    staged.clear();
    cur.active = false;
    hangupAt.reset();
    blockedSince.reset();
}

void Board::Impl::removeLink() {
    if (!link.empty()) ::unlink(link.c_str());
    link.clear();
}

void Board::Impl::closeAll() {
    for (int* fd : {&master, &slave, &wake}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (traceFile) std::fclose(traceFile);
    traceFile = nullptr;
}

Board::Board(Options options) : impl_(new Impl) { impl_->opt = std::move(options); }

Board::~Board() { stop(); }

void Board::start() {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.started) throw std::runtime_error("simulated board already started");
    try {
        d.openPty();
        d.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (d.wake < 0) throwErrno("eventfd");
        if (!d.opt.tracePath.empty()) {
            d.traceFile = std::fopen(d.opt.tracePath.c_str(), "w");
            if (!d.traceFile) throwErrno("cannot write trace " + d.opt.tracePath);
        }
    } catch (...) {
        d.closeAll();
        d.path.clear();
        throw;
    }
    d.restart();
    d.stopping = false;
    d.started = true;
    d.thread = std::thread([&d] { d.run(); });
}

void Board::stop() {
    Impl& d = *impl_;
    if (!d.thread.joinable()) return;
    d.stopping = true;
    uint64_t one = 1;
    ssize_t r = ::write(d.wake, &one, sizeof one);
    (void)r;
    d.thread.join();
    std::lock_guard<std::mutex> lock(d.mu);
    d.stats.silent = d.logic->silent();
    d.removeLink();
    d.closeAll();
}

void Board::plug(const std::string& link) {
    Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.mu);
        if (!d.started || d.stopping.load()) throw std::runtime_error("simulated board not started");
        if (d.pulled) {
            // Another socket: never the device node it had, which the kernel would hand out
            // again first.
            const std::string old = d.path;
            d.openPty();
            if (d.path == old) {
                const int heldMaster = d.master, heldSlave = d.slave;
                try {
                    d.openPty();
                } catch (...) {
                    d.master = heldMaster;
                    d.slave = heldSlave;
                    throw;
                }
                ::close(heldMaster);
                ::close(heldSlave);
            }
            d.restart();
            d.pulled = false;
        }
        if (!link.empty()) makeLink(d.path, link);
        if (d.link != link) d.removeLink();
        d.link = link;
    }
    uint64_t one = 1;
    ssize_t r = ::write(d.wake, &one, sizeof one);
    (void)r;
}

void Board::pull() {
    Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.mu);
        if (!d.started || d.pulled) return;
        d.removeLink();
        if (d.master >= 0) d.hangUp();
        d.pulled = true;
    }
    uint64_t one = 1;
    ssize_t r = ::write(d.wake, &one, sizeof one);
    (void)r;
}

bool Board::pulled() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->pulled;
}

std::string Board::path() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->path;
}

void Board::setOptions(const Options& options) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->opt = options;
    if (impl_->logic) impl_->logic->setOptions(options);
}

Options Board::options() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->opt;
}

Stats Board::stats() const {
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mu);
    Stats s = d.stats;
    if (d.logic) {
        s.requests = d.logic->requests();
        s.protocolErrors = d.logic->protocolErrors();
        s.flashBlocks = d.logic->flashBlocks();
        s.radioFramesDropped = d.logic->framesDropped();
        s.silent = d.logic->silent();
        s.firmwareKind = d.logic->inBootloader() ? d.opt.boot.kind : d.opt.script.kind;
    }
    const bool hangingUp = d.master >= 0 && d.opt.hangupAfter >= 0 &&
                           d.stats.bytesSent >= uint64_t(d.opt.hangupAfter);
    const bool streaming = d.logic && d.logic->streaming() && !d.logic->silent();
    int untaken = 0;
    if (d.master >= 0) ::ioctl(d.master, FIONREAD, &untaken);
    s.idle = !d.cur.active && d.staged.empty() && d.answers.empty() && d.timers.empty() &&
             d.lateDups.empty() &&
             d.inBytes.empty() && untaken == 0 && !streaming && !hangingUp;
    int unread = 0;
    if (d.slave >= 0 && ::ioctl(d.slave, FIONREAD, &unread) == 0) s.unreadByHost = uint64_t(unread);
    return s;
}

std::vector<std::string> Board::trace() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return std::vector<std::string>(impl_->traceLines.begin(), impl_->traceLines.end());
}

std::vector<uint8_t> Board::lastSettings() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->logic ? impl_->logic->lastSettings() : std::vector<uint8_t>();
}

LoadedImage Board::loadedImage() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->logic ? impl_->logic->loadedImage() : LoadedImage();
}

std::vector<uint8_t> Board::loadedData() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->logic ? impl_->logic->loadedData() : std::vector<uint8_t>();
}

std::vector<uint8_t> Board::firmware() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->logic ? impl_->logic->firmware() : std::vector<uint8_t>();
}

std::string Board::summary() const {
    Stats s = stats();
    char line[320];
    std::snprintf(line, sizeof line,
                  "sent %llu bytes (RxData payload %llu), received %llu bytes, %llu requests, "
                  "%llu protocol errors, lag max %.1f ms total %.1f ms in %llu waits",
                  (unsigned long long)s.bytesSent, (unsigned long long)s.rxPayloadBytes,
                  (unsigned long long)s.bytesReceived, (unsigned long long)s.requests,
                  (unsigned long long)s.protocolErrors, s.maxLagMs, s.totalLagMs,
                  (unsigned long long)s.lagEvents);
    std::string text = line;
    if (s.radioFrames == 0 && s.radioFramesDropped == 0) return text;
    std::snprintf(line, sizeof line, "; radio frames %llu sent, %llu dropped",
                  (unsigned long long)s.radioFrames, (unsigned long long)s.radioFramesDropped);
    text += line;
    if (s.rtcmIntact.empty() && s.rtcmCorrupt == 0) return text;
    text += "; RTCM 3:";
    const char* separator = " ";
    for (const auto& [number, count] : s.rtcmIntact) {
        text += separator + std::to_string(number) + " x" + std::to_string(count);
        separator = ", ";
    }
    return text + "; " + std::to_string(s.rtcmCorrupt) + " with a wrong CRC";
}

}  // namespace sim
