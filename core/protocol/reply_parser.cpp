/*
 * Turns received bytes into events, then events into classified replies. step() advances a small
 * state machine, and the byte that finishes a frame returns its event. classify() chooses an
 * action from the event's kind and code, and replyOf() copies the payload out of the parser's
 * buffer, so a reply outlives the next frame.
 */
#include "core/protocol/reply_parser.h"

#include <cstring>

#include "core/link/command_frame.h"

ReplyParser::Event ReplyParser::step(uint8_t b) {
    Event ev;
    switch (state_) {
    // Bytes before a start byte are dropped, which is how the parser finds its place again after
    // noise.
    case State::WaitStart:
        if (b == msg::kStart) state_ = State::WaitCode;
        break;
    case State::WaitCode:
        code_ = b;
        if (code_ == msg::WhoAreYou) {
            // The identity reply has no length byte.
            beginPayload(kIdentityPayload);
        } else {
            state_ = State::WaitLength;
        }
        break;
    case State::WaitLength:
        // A zero length must finish here: in the payload state the countdown would wrap from 0 to
        // 255 and swallow the bytes that follow.
        if (b == 0) {
            state_ = State::WaitStart;
            ev.kind = Event::Kind::Dispatch;
            ev.code = code_;
        } else {
            beginPayload(b);
        }
        break;
    case State::Payload:
        data_[count_++] = b;
        // For 7E 42 03 03 01 02 the count runs 3, 2, 1, 0, and the last byte yields a Show of
        // length 3. A length byte is at most 255, so the closing zero lands at index 255 or below,
        // inside the buffer.
        if (--remaining_ == 0) {
            data_[count_] = 0;  // lets a payload be read as a zero-terminated text
            state_ = State::WaitStart;
            ev.kind = Event::Kind::Show;
            ev.code = code_;
            ev.payload = data_;
            ev.length = count_;
        }
        break;
    }
    return ev;
}

void ReplyParser::beginPayload(uint8_t length) {
    remaining_ = length;
    count_ = 0;
    // Readers of a short payload see zeros behind it.
    std::memset(data_, 0, sizeof data_);
    state_ = State::Payload;
}

// The code is left alone because the next frame sets it before it is read.
void ReplyParser::reset() {
    state_ = State::WaitStart;
    remaining_ = 0;
    count_ = 0;
}

ReplyAction classify(const ReplyParser::Event& event) {
    using Kind = ReplyParser::Event::Kind;
    if (event.kind == Kind::Show) {
        switch (event.code) {
        case msg::WhoAreYou: return ReplyAction::Identity;
        case msg::FirmwareAck: return ReplyAction::Firmware;
        case msg::CrcAck: return ReplyAction::Crc;
        case msg::RxData: return ReplyAction::RxData;
        // A code listed under Dispatch below also ends up here when it arrives with a payload,
        // because the kind is tested before the code.
        default: return ReplyAction::BoardText;
        }
    }
    if (event.kind == Kind::Dispatch) {
        switch (event.code) {
        case msg::LoadFIAck: return ReplyAction::LoadFIAck;
        case msg::FILoaded: return ReplyAction::FILoaded;
        case msg::FILoadFailed: return ReplyAction::FILoadFailed;
        case msg::StartDemo: return ReplyAction::StartEcho;
        case msg::StopDemo: return ReplyAction::StopEcho;
        case msg::TxPrbsStarted: return ReplyAction::TxPrbsStarted;
        case msg::TxNullStarted: return ReplyAction::TxNullStarted;
        case msg::LoadDataAck: return ReplyAction::LoadDataAck;
        case msg::DataLoaded: return ReplyAction::DataLoaded;
        case msg::DataLoadFailed: return ReplyAction::DataLoadFailed;
        // A payload code such as 0x42 with length 0 falls through to None.
        default: break;
        }
    }
    return ReplyAction::None;
}

Reply replyOf(const ReplyParser::Event& event) {
    Reply reply;
    reply.action = classify(event);
    reply.code = event.code;
    if (event.kind == ReplyParser::Event::Kind::Show && event.payload != nullptr)
        reply.payload.assign(event.payload, event.payload + event.length);
    return reply;
}
