// Which RxData replies make one radio frame. The board sends a radio frame longer than 255 bytes
// as several RxData replies of 255 bytes, the last one shorter; nothing else marks a frame. The
// command line's --frames and the link view count with this one rule.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest RxData payload; a longer radio frame comes in several replies.
inline constexpr size_t kMaxRxReply = 255;

enum class ReceiveKind {
    Raw,   // RX RAW: every frame is the data length set, so ceil(length / 255) replies
    Rtcm,  // RX RTCM: frames vary in length; a reply shorter than 255 bytes ends one
};

// The receive kind of a demonstration mode index; Raw for RX RAW (4), Rtcm otherwise.
ReceiveKind receiveKindOfMode(int mode);

class RadioFrameCounter {
public:
    // `dataLength`: the data length the board was started with (used in Raw only).
    RadioFrameCounter(ReceiveKind kind, unsigned dataLength);

    // One RxData reply of `length` payload bytes; true when it ends a radio frame.
    bool onReply(size_t length);

    uint64_t frames() const { return frames_; }
    // Replies of a frame not yet ended.
    unsigned openReplies() const { return open_; }

private:
    ReceiveKind kind_;
    unsigned repliesPerFrame_;
    unsigned open_ = 0;
    uint64_t frames_ = 0;
};
