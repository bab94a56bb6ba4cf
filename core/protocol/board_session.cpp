#include "core/protocol/board_session.h"

#include <algorithm>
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

// A reply the board sends to ask for an upload; the upload reads the port after it.
bool asksForUpload(ReplyAction action) {
    return action == ReplyAction::LoadFIAck || action == ReplyAction::LoadDataAck;
}

}  // namespace

BoardSession::BoardSession(std::string port)
    : BoardSession(std::make_unique<IODevice>(), std::move(port)) {}

BoardSession::BoardSession(std::unique_ptr<IODevice> device, std::string port)
    : port_(std::move(port)), device_(std::move(device)) {
    // The device reads the name through this pointer at each open; port_ stays where it is.
    device_->setPort(&port_);
}

BoardSession::~BoardSession() { close(); }

void BoardSession::setPort(std::string port) { port_ = std::move(port); }

bool BoardSession::isOpen() { return device_->isOpen(); }

Outcome BoardSession::open() {
    Outcome result;
    if (device_->isOpen()) return result;
    parser_.reset();
    if (const auto failure = portFailureOf([&] { device_->open(); })) {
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
    close();
    device_ = std::move(device);
    device_->setPort(&port_);
}

Outcome BoardSession::poll(std::vector<Reply>& replies) {
    replies.clear();
    if (!device_->isOpen()) return outcomeOfKind(Outcome::Kind::NotOpen);
    Outcome result;
    size_t waiting = 0;
    if (const auto failure = portFailureOf([&] { waiting = device_->available(); }))
        return outcomeOf(Outcome::Kind::PortFailed, *failure);
    uint8_t chunk[kPollChunk];
    bool uploadAsked = false;
    while (waiting > 0 && !uploadAsked) {
        const size_t wanted = std::min(waiting, kPollChunk);
        size_t got = 0;
        if (const auto failure = portFailureOf([&] { got = device_->read(chunk, wanted); })) {
            Outcome failed = outcomeOf(Outcome::Kind::PortFailed, *failure);
            failed.done = result.done;
            return failed;
        }
        result.done += uint32_t(got);
        receiveBuffer_.push(chunk, got);
        uint8_t b;
        while (receiveBuffer_.pop(b)) {
            const ReplyParser::Event event = parser_.step(b);
            if (event.kind == ReplyParser::Event::Kind::None) continue;
            replies.push_back(replyOf(event));
            uploadAsked = uploadAsked || asksForUpload(replies.back().action);
        }
        // Fewer bytes than reported: the count is no longer to be trusted.
        if (got < wanted) break;
        waiting -= wanted;
    }
    return result;
}

size_t BoardSession::waiting() {
    size_t count = 0;
    if (device_->isOpen()) portFailureOf([&] { count = device_->available(); });
    return count;
}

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

Outcome BoardSession::requestFunctionImageLoad() {
    return request(true, [&] { return sendWhole<LoadFIReq>(*device_); });
}

Outcome BoardSession::requestDataLoad() {
    return request(true, [&] { return sendWhole<LoadDataReq>(*device_); });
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

Outcome BoardSession::uploadFunctionImage(FunctionImage& image, const TransferHooks& hooks) {
    if (!device_->isOpen()) return outcomeOfKind(Outcome::Kind::NotOpen);
    return image.uploadTracked(*device_, hooks);
}

Outcome BoardSession::uploadData(const DataFile& file, const uint8_t* bytes,
                                 const TransferHooks& hooks) {
    if (!device_->isOpen()) return outcomeOfKind(Outcome::Kind::NotOpen);
    return file.uploadTracked(*device_, bytes, hooks);
}

Outcome BoardSession::flash(BinaryFile& file, const TransferHooks& hooks) {
    const Outcome opening = open();
    if (!opening.ok()) return opening;
    parser_.reset();
    Outcome result = file.flashTracked(*device_, hooks);
    result.opened = opening.opened;
    // The board restarts into the firmware it took.
    if (result.ok()) close();
    return result;
}
