/*
 * Gathers the figures of a receive run and words them for people. Each reply passes through
 * LinkStats::onReply, which counts it, hands its bytes to the RTCM scanner in that mode, and asks
 * the frame counter whether a radio frame ended. figures() takes a snapshot at any moment, and
 * finish() freezes the end time. linkSummary and linkFieldTexts format such a snapshot through the
 * same helpers, so the log line and the separate fields agree.
 */
#include "core/receive/link_stats.h"

#include <cstdio>
#include <string>

namespace {

double secondsOf(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Three significant digits, whole numbers from 100 on (no exponents in a figure a person reads).
std::string number(double v) {
    char text[32];
    // Plain %.3g would print 1234 as 1.23e+03, hence the switch at 100; 99.96 still comes out as
    // 100.
    std::snprintf(text, sizeof text, v >= 100 ? "%.0f" : "%.3g", v);
    return text;
}

std::string duration(double seconds) {
    // The unit is chosen before rounding: 0.4 gives "400 ms", and 0.9996 gives "1000 ms" instead
    // of "1 s".
    return seconds < 1 ? number(seconds * 1000) + " ms" : number(seconds) + " s";
}

}  // namespace

LinkStats::LinkStats(ReceiveKind kind, unsigned dataLength, unsigned framesSet,
                     Clock::time_point start)
    : counter_(kind, dataLength), rtcm_(kind == ReceiveKind::Rtcm), framesSet_(framesSet),
      start_(start), end_(start), lastFrame_(start) {}

// Replies and bytes are counted before the frame decision, so the bytes of a radio frame still
// open at the end of the run are in the totals although the frame is not.
bool LinkStats::onReply(const uint8_t* data, size_t size, Clock::time_point at) {
    ++replies_;
    bytes_ += size;
    // Fed with every reply, not once per radio frame: the scanner finds its own boundaries, and an
    // RTCM frame may span several replies.
    if (rtcm_) scanner_.feed(data, size);
    if (!counter_.onReply(size)) return false;
    // The first frame has no frame before it: the wait for it is not a gap between frames.
    if (counter_.frames() > 1 && at - lastFrame_ > longestGap_) longestGap_ = at - lastFrame_;
    // Moves only when a frame ends, so a gap runs from the end of one frame to the end of the
    // next, including the replies in between.
    lastFrame_ = at;
    return true;
}

void LinkStats::finish(Clock::time_point at) {
    // A second call changes nothing: the first end time stands and the scanner is not finished
    // twice.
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
    // The product is a double before the division, so 3 of 4 gives 75.0. Nothing caps the value at
    // 100 when more frames arrive than were set.
    f.deliveryPercent = framesSet_ == 0 ? 0.0 : 100.0 * double(f.frames) / framesSet_;
    f.replies = replies_;
    f.bytes = bytes_;
    f.seconds = end > start_ ? secondsOf(end - start_) : 0.0;
    // With no time elapsed the rates keep their default of 0, which avoids a division by zero.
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

namespace {

std::string byNumberText(const std::map<unsigned, uint64_t>& byNumber) {
    if (byNumber.empty()) return "none";
    std::string text;
    // Empty for the first entry only, so counts of 2 for 1005 and 1 for 1230 give "1005 x2, 1230
    // x1"; the map keeps the numbers ascending.
    const char* separator = "";
    for (const auto& [number, count] : byNumber) {
        text += separator + std::to_string(number) + " x" + std::to_string(count);
        separator = ", ";
    }
    return text;
}

}  // namespace

std::string linkSummary(const LinkFigures& f) {
    char text[128];
    std::snprintf(text, sizeof text, "%llu of %u frames (%.1f%%), %llu bytes in ",
                  (unsigned long long)f.frames, f.framesSet, f.deliveryPercent,
                  (unsigned long long)f.bytes);
    std::string line = text + duration(f.seconds) + ", " + number(f.bytesPerSecond) + " B/s, " +
                       number(f.framesPerSecond) + " frames/s, longest gap " +
                       duration(f.longestGap) + ", last frame " + duration(f.sinceLastFrame) +
                       " ago";
    if (!f.rtcm) return line;
    line += "; RTCM 3: " + byNumberText(f.rtcmByNumber);
    // The buffer can be reused here because line already holds a copy of its earlier contents.
    std::snprintf(text, sizeof text, "; %llu CRC failure%s, %llu other bytes",
                  (unsigned long long)f.crcFailures, f.crcFailures == 1 ? "" : "s",
                  (unsigned long long)f.otherBytes);
    return line + text;
}

LinkFieldTexts linkFieldTexts(const LinkFigures& f) {
    char delivery[32];
    std::snprintf(delivery, sizeof delivery, "%.1f%%", f.deliveryPercent);
    LinkFieldTexts t;
    t.frames = std::to_string(f.frames) + " of " + std::to_string(f.framesSet);
    t.delivery = delivery;
    t.bytes = std::to_string(f.bytes);
    t.rate = number(f.bytesPerSecond) + " B/s";
    t.framesPerSecond = number(f.framesPerSecond);
    t.longestGap = duration(f.longestGap);
    t.sinceLastFrame = duration(f.sinceLastFrame);
    t.runTime = duration(f.seconds);
    if (f.rtcm) {
        t.rtcmByNumber = byNumberText(f.rtcmByNumber);
        t.crcFailures = std::to_string(f.crcFailures);
    }
    return t;
}
