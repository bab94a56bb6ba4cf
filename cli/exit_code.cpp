/*
 * Turns verdicts into exit statuses and fixed words, and reduces several verdicts to one status by
 * stopping at the first that is not Ok.
 */
#include "cli/exit_code.h"

int exitCodeOf(Verdict verdict, int signal) {
    switch (verdict) {
    case Verdict::Ok: return kExitOk;
    case Verdict::BoardFailed: return kExitBoardFailed;
    case Verdict::PortFailure: return kExitPortFailure;
    case Verdict::FileRefused: return kExitFileRefused;
    case Verdict::Interrupted: return kExitInterrupted;
    case Verdict::WriteFailed: return kExitWriteFailed;
    // SIGTERM is 15, so it gives 143; a caller that leaves signal at its default gets 128.
    case Verdict::Terminated: return 128 + signal;
    }
    // Reached only by a value outside the enumerators, which then counts as a failure.
    return kExitBoardFailed;
}

int combinedExitCode(const std::vector<Verdict>& verdicts, int signal) {
    for (Verdict verdict : verdicts)
        if (verdict != Verdict::Ok) return exitCodeOf(verdict, signal);
    return kExitOk;
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::BoardFailed: return "board-failed";
    case Verdict::PortFailure: return "port-failure";
    case Verdict::FileRefused: return "file-refused";
    case Verdict::Interrupted: return "interrupted";
    case Verdict::WriteFailed: return "write-failed";
    case Verdict::Terminated: return "terminated";
    }
    return "board-failed";
}
