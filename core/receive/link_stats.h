// What a receive run shows about the link: radio frames of the frames set, bytes, rates, the
// longest gap between frames, and in RX RTCM what the RTCM 3 scan found. The caller passes the
// time of every event, so the figures depend on nothing but what they are given.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "core/receive/radio_frames.h"
#include "core/receive/rtcm3.h"

struct LinkFigures {
    uint64_t frames = 0;     // radio frames received
    unsigned framesSet = 0;  // the Frames field the board was started with
    double deliveryPercent = 0;  // frames of framesSet, in per cent; 0 when none were set
    uint64_t replies = 0;    // RxData replies
    uint64_t bytes = 0;      // RxData payload bytes
    double seconds = 0;      // run time
    double bytesPerSecond = 0;
    double framesPerSecond = 0;
    double longestGap = 0;    // seconds; the longest time between the ends of two frames
    double sinceLastFrame = 0;  // seconds; since the start while no frame has ended
    // RX RTCM only (rtcm false in RX RAW).
    bool rtcm = false;
    std::map<unsigned, uint64_t> rtcmByNumber;
    uint64_t rtcmGood = 0;
    uint64_t crcFailures = 0;
    uint64_t otherBytes = 0;  // received bytes in no good RTCM frame
};

class LinkStats {
public:
    using Clock = std::chrono::steady_clock;

    LinkStats(ReceiveKind kind, unsigned dataLength, unsigned framesSet, Clock::time_point start);

    // One RxData reply's payload, arrived at `at`; true when it ended a radio frame.
    bool onReply(const uint8_t* data, size_t size, Clock::time_point at);
    // The run is over at `at`: run time and time since the last frame stop there, and bytes
    // of an RTCM frame that never ended are taken as not RTCM.
    void finish(Clock::time_point at);
    bool finished() const { return finished_; }

    uint64_t frames() const { return counter_.frames(); }
    // The figures at `now` (after finish(), at the end of the run whatever `now` is).
    LinkFigures figures(Clock::time_point now) const;

private:
    RadioFrameCounter counter_;
    bool rtcm_;
    rtcm3::Scanner scanner_;
    unsigned framesSet_;
    Clock::time_point start_, end_;
    Clock::time_point lastFrame_;
    Clock::duration longestGap_{};
    bool finished_ = false;
    uint64_t replies_ = 0, bytes_ = 0;
};

// The figures as one line of text, as the command line ends a run and the window logs it at
// Stop: "3 of 4 frames (75.0%), 1155 bytes in 5 s, 231 B/s, 0.6 frames/s, longest gap 2.5 s,
// last frame 400 ms ago", and in RX RTCM "; RTCM 3: 1005 x2, 1230 x1; 1 CRC failure, 14 other
// bytes".
std::string linkSummary(const LinkFigures& figures);

// The same figures one text a field, as the window's statistics strip shows them: "3 of 4",
// "75.0%", "1155", "231 B/s", "0.6", "2.5 s", "400 ms", "5 s", and in RX RTCM "1005 x2, 1230 x1"
// (or "none") and "1"; the two RTCM texts are empty in RX RAW.
struct LinkFieldTexts {
    std::string frames, delivery, bytes, rate, framesPerSecond, longestGap, sinceLastFrame,
        runTime, rtcmByNumber, crcFailures;
};
LinkFieldTexts linkFieldTexts(const LinkFigures& figures);
