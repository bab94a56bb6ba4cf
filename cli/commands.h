// The commands on one board, each a short sequence of board-session calls whose outcomes
// become one BoardResult. Runs on the board's own thread; nothing is shared with other boards
// but the progress display and the interrupt flag.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "cli/invocation.h"
#include "cli/progress.h"
#include "cli/report.h"

class BinaryFile;

// What asks the runs to end early: Ctrl-C, SIGTERM or SIGHUP, set by the signal handler.
struct Interruption {
    std::atomic<bool> requested{false};
    // The first signal's number (SIGINT for Ctrl-C); 0 before any.
    std::atomic<int> signal{0};
};

// The command's file checked once, before any board is touched, with the window's refusals:
// nothing when it may be used, else the text to report (it names the file and says why). For
// flash the file is read whole into `firmware`, the one copy every board receives.
std::optional<std::string> refuseFile(const Invocation& invocation, BinaryFile& firmware);

// The texts the window logs when the firmware file is picked (kind and version announced by
// its name), each without its line end; empty for other commands.
std::vector<std::string> fileAnnouncement(const Invocation& invocation);

// Runs the command on `board`, the board with index `index` of the display; flash sends
// `firmware` (read by refuseFile). An interruption ends a receive run with Stop, a Start whose
// echo has not come with Stop, and any other command between two exchanges.
BoardResult runOnBoard(const Invocation& invocation, const BinaryFile& firmware,
                       const std::string& board, size_t index, bool severalBoards,
                       ProgressDisplay& display, const Interruption& interruption);
