// What one board's run gives back, and its result line: text or JSON.
#pragma once

#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/json.h"
#include "core/receive/link_stats.h"

struct BoardResult {
    std::string board;
    Verdict verdict = Verdict::Ok;
    // Terminated: the signal that ended the run.
    int signal = 0;
    // One line: what was done or what went wrong (the serial layer's text for a port failure).
    std::string message;
    // The texts the window logs for this run, in order, each without its line end.
    std::vector<std::string> log;
    // Named figures (times, byte counts, versions) for JSON.
    JsonObject figures;
};

// "BOARD: MESSAGE", or "BOARD: error: MESSAGE" when the board did not succeed.
std::string textResultLine(const BoardResult& result);
// {"board":...,"command":...,"result":"ok",...,"message":...,"log":[...],"figures":{...}}
std::string jsonResultLine(Command command, const BoardResult& result);
// A window text as a log line: its trailing line end dropped.
std::string logLine(const std::string& text);
// A receive run's link figures as a JSON object: frames, frames_set, delivery_percent, replies,
// bytes, seconds, bytes_per_second, frames_per_second, longest_gap, since_last_frame, and in
// RX RTCM rtcm (good frames by message number), rtcm_good, crc_failures, other_bytes.
JsonObject linkJson(const LinkFigures& figures);
