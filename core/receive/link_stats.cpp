#include "core/receive/link_stats.h"

namespace {

double secondsOf(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

LinkStats::LinkStats(ReceiveKind kind, unsigned dataLength, unsigned framesSet,
                     Clock::time_point start)
    : counter_(kind, dataLength), rtcm_(kind == ReceiveKind::Rtcm), framesSet_(framesSet),
      start_(start), end_(start), lastFrame_(start) {}

bool LinkStats::onReply(const uint8_t* data, size_t size, Clock::time_point at) {
    ++replies_;
    bytes_ += size;
    if (rtcm_) scanner_.feed(data, size);
    if (!counter_.onReply(size)) return false;
    // The first frame has no frame before it: the wait for it is not a gap between frames.
    if (counter_.frames() > 1 && at - lastFrame_ > longestGap_) longestGap_ = at - lastFrame_;
    lastFrame_ = at;
    return true;
}

void LinkStats::finish(Clock::time_point at) {
    if (finished_) return;
    finished_ = true;
    end_ = at;
    if (rtcm_) scanner_.finish();
}

LinkFigures LinkStats::figures(Clock::time_point now) const {
    const Clock::time_point end = finished_ ? end_ : now;
    LinkFigures f;
    f.frames = counter_.frames();
    f.framesSet = framesSet_;
    f.deliveryPercent = framesSet_ == 0 ? 0.0 : 100.0 * double(f.frames) / framesSet_;
    f.replies = replies_;
    f.bytes = bytes_;
    f.seconds = end > start_ ? secondsOf(end - start_) : 0.0;
    if (f.seconds > 0) {
        f.bytesPerSecond = double(bytes_) / f.seconds;
        f.framesPerSecond = double(f.frames) / f.seconds;
    }
    f.longestGap = secondsOf(longestGap_);
    f.sinceLastFrame = end > lastFrame_ ? secondsOf(end - lastFrame_) : 0.0;
    f.rtcm = rtcm_;
    if (rtcm_) {
        f.rtcmByNumber = scanner_.byNumber();
        f.rtcmGood = scanner_.goodFrames();
        f.crcFailures = scanner_.crcFailures();
        f.otherBytes = scanner_.otherBytes();
    }
    return f;
}
