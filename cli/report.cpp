/*
 * Turns a board's finished result into one line of output, and a receive run's link figures into a
 * JSON object that can be nested in another. Nothing here prints or keeps state.
 */
#include "cli/report.h"

std::string logLine(const std::string& text) {
    // Works on a copy and strips every trailing CR and LF, so "done\r\n" gives "done"; line breaks
    // inside the text stay.
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string textResultLine(const BoardResult& result) {
    return result.board + (result.verdict == Verdict::Ok ? ": " : ": error: ") + result.message;
}

std::string jsonResultLine(Command command, const BoardResult& result) {
    JsonObject line;
    line.add("board", result.board)
        .add("command", commandName(command))
        .add("result", verdictName(result.verdict))
        .add("exit", exitCodeOf(result.verdict, result.signal))
        .add("message", result.message)
        .add("log", result.log)
        .add("figures", result.figures);
    return line.str();
}

JsonObject linkJson(const LinkFigures& f) {
    JsonObject link;
    link.add("frames", f.frames)
        .add("frames_set", f.framesSet)
        .add("delivery_percent", f.deliveryPercent)
        .add("replies", f.replies)
        .add("bytes", f.bytes)
        .add("seconds", f.seconds)
        .add("bytes_per_second", f.bytesPerSecond)
        .add("frames_per_second", f.framesPerSecond)
        .add("longest_gap", f.longestGap)
        .add("since_last_frame", f.sinceLastFrame);
    // Outside RTCM reception these keys are left out rather than written as zero.
    if (!f.rtcm) return link;
    JsonObject byNumber;
    // Object keys are text, so 12 messages numbered 1005 become "1005": 12.
    for (const auto& [number, count] : f.rtcmByNumber) byNumber.add(std::to_string(number), count);
    return link.add("rtcm", byNumber)
        .add("rtcm_good", f.rtcmGood)
        .add("crc_failures", f.crcFailures)
        .add("other_bytes", f.otherBytes);
}
