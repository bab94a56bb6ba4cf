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

// The command's file checked once, before any board is touched, with the window's refusals:
// nothing when it may be used, else the text to report (it names the file).
std::optional<std::string> refuseFile(const Invocation& invocation);

// The texts the window logs when the firmware file is picked (kind and version announced by
// its name), each without its line end; empty for other commands.
std::vector<std::string> fileAnnouncement(const Invocation& invocation);

// Runs the command on `board`, the board with index `index` of the display. `interrupted`
// (Ctrl-C) ends a receive run with Stop, and any other command between two exchanges.
BoardResult runOnBoard(const Invocation& invocation, const std::string& board, size_t index,
                       bool severalBoards, ProgressDisplay& display,
                       const std::atomic<bool>& interrupted);
