// How a board's run ended, and the process's exit code for one board or several.
#pragma once

#include <vector>

enum class Verdict {
    Ok,
    BoardFailed,   // the board refused, answered wrongly or not at all
    PortFailure,   // the port could not be opened, or failed while in use
    FileRefused,   // the file is missing, unreadable or not what the command takes
    Interrupted,   // Ctrl-C ended a command that is not a receive run
    WriteFailed,   // the receive log could not be written or closed
    Terminated,    // SIGTERM or SIGHUP ended the run (a receive run too)
};

enum ExitCode {
    kExitOk = 0,
    kExitBoardFailed = 1,
    kExitUsage = 2,
    kExitPortFailure = 3,
    kExitFileRefused = 4,
    kExitWriteFailed = 5,  // the receive log or the results could not be written
    kExitInterrupted = 130,  // as a shell reports a program ended by SIGINT
};

// `signal`: the number of the signal that ended a Terminated run (its code is 128 + it).
int exitCodeOf(Verdict verdict, int signal = 0);
// 0 when every board succeeded; otherwise the code of the first board, in --port order, that
// did not. An empty list is a success.
int combinedExitCode(const std::vector<Verdict>& verdicts, int signal = 0);
// The word JSON lines carry: "ok", "board-failed", "port-failure", "file-refused",
// "interrupted", "write-failed", "terminated".
const char* verdictName(Verdict verdict);
