/*
 * Carries out requests, uploads and flashing for one board over a device the session owns, and
 * reports each result as an Outcome. Incoming bytes pass from the device through the receive
 * buffer into the parser, and finished replies queue in pending_, from which both poll() and
 * await() take them. Requests share one path that opens the port if allowed, writes, and closes it
 * again on a port failure. A load builds on that path: request, awaited acknowledgement, then the
 * upload run by the image or file object. Device calls are wrapped so that a port failure comes
 * back as a value.
 */
#include "core/protocol/board_session.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/link/command_frame.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/data_file.h"
#include "core/transfer/function_image.h"

namespace {

Outcome outcomeOfKind(Outcome::Kind kind) {
    Outcome o;
    o.kind = kind;
    return o;
}

// How often a wait looks at the port while nothing arrives.
constexpr auto kAwaitPause = std::chrono::milliseconds(2);

using Clock = std::chrono::steady_clock;

// A whole operation's outcome with its time from `started`, whatever became of it.
Outcome timedFrom(Clock::time_point started, Outcome o) {
    // Replaces any seconds already in the figures, so a load's time also covers its request and
    // the waits for answers.
    o.figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return o;
}

}  // namespace

BoardSession::BoardSession(std::string port)
    : BoardSession(std::make_unique<IODevice>(), std::move(port)) {}

// The device holds a pointer to port_, so port_ is declared before device_ and is destroyed after
// it.
BoardSession::BoardSession(std::unique_ptr<IODevice> device, std::string port)
    : port_(std::move(port)), device_(std::move(device)) {
    // The device reads the name through this pointer at each open; port_ stays where it is.
    device_->setPort(&port_);
}

BoardSession::~BoardSession() { close(); }

// Assigns into the same string object, so the device's pointer stays valid and its next open sees
// the new name.
void BoardSession::setPort(std::string port) { port_ = std::move(port); }

bool BoardSession::isOpen() { return device_->isOpen(); }

Outcome BoardSession::open() {
    Outcome result;
    // An open port returns before the reset, so a reply that is partly parsed goes on undisturbed.
    if (device_->isOpen()) return result;
    parser_.reset();
    if (const auto failure = portFailureOf([&] { device_->open(); })) {
        // Also closes after a failed attempt, so that nothing half open remains.
        close();
        return outcomeOf(Outcome::Kind::OpenFailed, *failure);
    }
    result.opened = true;
    return result;
}

void BoardSession::close() {
    parser_.reset();
    // IODevice::close does not throw; a stand-in that does must not end the program either.
    portFailureOf([&] { device_->close(); });
}

Outcome BoardSession::reopen() {
    close();
    return open();
}

Outcome BoardSession::selectPort(std::string port) {
    if (device_->isOpen()) close();
    setPort(std::move(port));
    return open();
}

void BoardSession::setDevice(std::unique_ptr<IODevice> device) {
    // The old device is closed while it is still owned; the new one then needs the name pointer of
    // its own.
    close();
    device_ = std::move(device);
    device_->setPort(&port_);
}

// Moves bytes from the port to pending_ in two stages: first those left in the receive buffer,
// then what the device reports as waiting. The count is taken once, so bytes arriving meanwhile
// are left for the next call. With 600 waiting, the reads ask for 255, 255 and 90.
Outcome BoardSession::readReplies(const std::function<bool(const Reply&)>& stopAt) {
    Outcome result;
    // Bytes an earlier stop left in the receive buffer come first.
    uint8_t b;
    while (receiveBuffer_.pop(b)) {
        const ReplyParser::Event event = parser_.step(b);
        if (event.kind == ReplyParser::Event::Kind::None) continue;
        pending_.push_back(replyOf(event));
        // This return leaves done at 0 although a reply was added, which is why await() also
        // compares the size of pending_.
        if (stopAt && stopAt(pending_.back())) return result;
    }
    size_t waiting = 0;
    if (const auto failure = portFailureOf([&] { waiting = device_->available(); }))
        return outcomeOf(Outcome::Kind::PortFailed, *failure);
    uint8_t chunk[kPollChunk];
    while (waiting > 0) {
        const size_t wanted = std::min(waiting, kPollChunk);
        size_t got = 0;
        if (const auto failure = portFailureOf([&] { got = device_->read(chunk, wanted); })) {
            Outcome failed = outcomeOf(Outcome::Kind::PortFailed, *failure);
            failed.done = result.done;
            return failed;
        }
        result.done += uint32_t(got);
        // The buffer was emptied by the loops before this point, so a chunk of at most 255 bytes
        // fits its 1024.
        receiveBuffer_.push(chunk, got);
        while (receiveBuffer_.pop(b)) {
            const ReplyParser::Event event = parser_.step(b);
            if (event.kind == ReplyParser::Event::Kind::None) continue;
            pending_.push_back(replyOf(event));
            // What follows the awaited reply is read by whoever acts on it.
            if (stopAt && stopAt(pending_.back())) return result;
        }
        // Fewer bytes than reported: the count is no longer to be trusted.
        if (got < wanted) break;
        waiting -= wanted;
    }
    return result;
}

Outcome BoardSession::poll(std::vector<Reply>& replies) {
    replies.clear();
    Outcome result;
    if (!device_->isOpen()) result = outcomeOfKind(Outcome::Kind::NotOpen);
    else result = readReplies({});
    // Runs after a failure or on a closed port too, so replies finished earlier still reach the
    // caller.
    for (Reply& reply : pending_) replies.push_back(std::move(reply));
    pending_.clear();
    return result;
}

// Alternates between searching pending_ and reading the port until a match, a cancel, the time
// limit or a failure ends it. Replies already pending are searched first, so one that came before
// this call can satisfy it even with a limit of 0. The wanted test may run twice on the same
// reply, once while reading and once here, so it must not have side effects.
Outcome BoardSession::await(const std::function<bool(const Reply&)>& wanted, Reply& got,
                            std::chrono::milliseconds limit, const std::atomic<bool>* cancel,
                            const std::function<void(const Reply&)>& others) {
    const auto end = std::chrono::steady_clock::now() + limit;
    size_t kept = 0;  // pending_ replies before this index are kept for the next poll
    for (;;) {
        while (kept < pending_.size()) {
            if (wanted(pending_[kept])) {
                got = std::move(pending_[kept]);
                pending_.erase(pending_.begin() + std::ptrdiff_t(kept));
                return Outcome();
            }
            if (!others) {
                ++kept;
                continue;
            }
            // Taken out of the queue before the callback runs, so it is handed over once and the
            // next reply moves to the same index.
            Reply other = std::move(pending_[kept]);
            pending_.erase(pending_.begin() + std::ptrdiff_t(kept));
            others(other);
        }
        if (cancel != nullptr && cancel->load()) return outcomeOfKind(Outcome::Kind::Cancelled);
        if (std::chrono::steady_clock::now() >= end) {
            Outcome late = outcomeOfKind(Outcome::Kind::BoardFailed);
            late.answered = false;
            return late;
        }
        if (!device_->isOpen()) return outcomeOfKind(Outcome::Kind::NotOpen);
        const size_t before = pending_.size();
        const Outcome read = readReplies(wanted);
        // A port failure is held back while the same read also finished replies: those are
        // searched first, and if the port still fails, the next round returns the failure.
        if (read.kind == Outcome::Kind::PortFailed && pending_.size() == before) return read;
        // Sleeps only when the read brought neither bytes nor replies, so a long answer is taken
        // in without pauses.
        if (read.done == 0 && pending_.size() == before) std::this_thread::sleep_for(kAwaitPause);
    }
}

size_t BoardSession::waiting() {
    size_t count = 0;
    // A failed count is dropped here and count stays 0; the next read or poll reports the port's
    // trouble.
    if (device_->isOpen()) portFailureOf([&] { count = device_->available(); });
    return count;
}

// The callable runs before this returns, so callers may capture their locals by reference. A short
// write leaves the port open, while a port failure closes it.
template <typename Writes>
Outcome BoardSession::request(bool openOnDemand, Writes writes) {
    Outcome result;
    if (!device_->isOpen()) {
        if (!openOnDemand) return outcomeOfKind(Outcome::Kind::NotOpen);
        result = open();
        if (!result.ok()) return result;
    }
    bool whole = false;
    if (const auto failure = portFailureOf([&] { whole = writes(); })) {
        close();
        Outcome failed = outcomeOf(Outcome::Kind::PortFailed, *failure);
        // Tells the caller that this call had opened the port, even though it is closed again by
        // now.
        failed.opened = result.opened;
        return failed;
    }
    if (!whole) result.kind = Outcome::Kind::ShortWrite;
    return result;
}

namespace {

// One request frame; true when every byte went out.
template <typename Frame>
bool sendWhole(IODevice& device) {
    // A frame's send() gives a value that counts as false on success, hence the negation.
    return !Frame().send(device);
}

}  // namespace

Outcome BoardSession::requestIdentity() {
    return request(true, [&] { return sendWhole<WhoAreYouReq>(*device_); });
}

Outcome BoardSession::requestFirmware() {
    return request(true, [&] { return sendWhole<FirmwareReq>(*device_); });
}

Outcome BoardSession::requestCrc() {
    return request(true, [&] { return sendWhole<CrcReq>(*device_); });
}

Outcome BoardSession::reFlash() {
    ReFlash frame;
    frame.setGuardWord(msg::kReFlashGuardWord);
    const Outcome result = request(true, [&] { return !frame.send(*device_); });
    // The board restarts into its bootloader: the port is let go whatever went out.
    close();
    return result;
}

Outcome BoardSession::startDemo(const DemoSettings& settings) {
    return request(true, [&] {
        return sendWhole<StartDemo>(*device_) &&
               device_->write(settings.bytes, sizeof settings.bytes) == sizeof settings.bytes;
    });
}

Outcome BoardSession::stopDemo() {
    return request(false, [&] { return sendWhole<StopDemo>(*device_); });
}

namespace {

// A Load whose file holds nothing to send: refused before its request goes out.
Outcome fileRefused(Step step) {
    Outcome refused = outcomeOfKind(Outcome::Kind::FileFailed);
    refused.step = step;
    return refused;
}

}  // namespace

// Sends the request and then waits for its acknowledgement. Other replies read meanwhile stay in
// pending_ for the next poll.
Outcome BoardSession::requestUpload(Step step, bool (*send)(IODevice&), ReplyAction ack,
                                    uint8_t code) {
    Outcome sent = request(true, [&] { return send(*device_); });
    sent.step = step;
    if (!sent.ok()) return sent;
    Reply answer;
    // Not cancelled while the acknowledgement is due: the board would start the upload
    // unasked, and its late acknowledgement would answer the next Load's first exchange.
    Outcome asked =
        await([ack](const Reply& r) { return r.action == ack; }, answer, kAnswerWait);
    asked.step = step;
    // await() builds a fresh Outcome, so what the request learned about opening the port is
    // carried over by hand.
    asked.opened = sent.opened;
    asked.awaited = code;
    return asked;
}

Outcome BoardSession::loadFunctionImage(FunctionImage& image, const TransferHooks& hooks) {
    // An image that cannot be sent is not asked for.
    if (!image.readable()) return fileRefused(Step::LoadFIReq);
    const auto started = Clock::now();
    const Outcome asked = requestUpload(Step::LoadFIReq, &sendWhole<LoadFIReq>,
                                        ReplyAction::LoadFIAck, msg::LoadFIAck);
    if (!asked.ok()) return timedFrom(started, asked);
    // The port is left open whatever the upload returns; only the request before it closes the
    // port, on a port failure.
    Outcome result = image.uploadTracked(*device_, hooks);
    result.opened = asked.opened;
    return timedFrom(started, result);
}

Outcome BoardSession::loadData(const DataFile& file, const TransferHooks& hooks) {
    if (!file.held()) return fileRefused(Step::LoadDataReq);
    const auto started = Clock::now();
    const Outcome asked = requestUpload(Step::LoadDataReq, &sendWhole<LoadDataReq>,
                                        ReplyAction::LoadDataAck, msg::LoadDataAck);
    if (!asked.ok()) return timedFrom(started, asked);
    Outcome result = file.uploadTracked(*device_, hooks);
    result.opened = asked.opened;
    if (!result.ok()) return timedFrom(started, result);
    // The board's verdict; the upload is over, so no cancel now.
    Reply verdict;
    // Both verdicts end the wait, so a refusal is known at once instead of after the full 4000 ms.
    Outcome judged = await(
        [](const Reply& r) {
            return r.action == ReplyAction::DataLoaded || r.action == ReplyAction::DataLoadFailed;
        },
        verdict, kAnswerWait);
    // The await's Outcome knows nothing of the upload, so its progress and figures are copied in.
    judged.opened = result.opened;
    judged.done = result.done;
    judged.total = result.total;
    judged.figures = result.figures;
    // ok() is tested first because verdict is filled only when the await succeeded.
    if (judged.ok() && verdict.action == ReplyAction::DataLoaded) return timedFrom(started, judged);
    judged.step = Step::DataLoaded;
    judged.awaited = msg::DataLoaded;
    // Here a reply did arrive but was the refusal, so success is turned into a board failure
    // carrying its code. A timeout skips this and keeps answered false.
    if (judged.ok()) {
        judged.kind = Outcome::Kind::BoardFailed;
        judged.answered = true;
        judged.answer = verdict.code;
    }
    return timedFrom(started, judged);
}

void BoardSession::releasePortsForExit() { serial::releaseOpenPortsForExit(); }

Outcome BoardSession::flash(const BinaryFile& file, const TransferHooks& hooks) {
    const auto started = Clock::now();
    const Outcome opening = open();
    if (!opening.ok()) return opening;
    // open() skips its reset when the port was already open, so it is repeated here.
    parser_.reset();
    // The flash is an argument of timedFrom and so has finished before the clock is read; the time
    // includes opening the port.
    Outcome result = timedFrom(started, file.flashHeld(*device_, hooks));
    result.opened = opening.opened;
    // The board restarts into the firmware it took.
    if (result.ok()) close();
    return result;
}
