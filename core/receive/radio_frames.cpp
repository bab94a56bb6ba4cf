#include "core/receive/radio_frames.h"

ReceiveKind receiveKindOfMode(int mode) { return mode == 4 ? ReceiveKind::Raw : ReceiveKind::Rtcm; }

RadioFrameCounter::RadioFrameCounter(ReceiveKind kind, unsigned dataLength)
    : kind_(kind), repliesPerFrame_(unsigned((dataLength + kMaxRxReply - 1) / kMaxRxReply)) {
    // A data length of 0 sends no reply at all; one reply a frame keeps the count sane anyway.
    if (repliesPerFrame_ == 0) repliesPerFrame_ = 1;
}

bool RadioFrameCounter::onReply(size_t length) {
    ++open_;
    const bool ends = kind_ == ReceiveKind::Raw ? open_ >= repliesPerFrame_ : length < kMaxRxReply;
    if (!ends) return false;
    open_ = 0;
    ++frames_;
    return true;
}
