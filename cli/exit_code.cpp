#include "cli/exit_code.h"

int exitCodeOf(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok: return kExitOk;
    case Verdict::BoardFailed: return kExitBoardFailed;
    case Verdict::PortFailure: return kExitPortFailure;
    case Verdict::FileRefused: return kExitFileRefused;
    case Verdict::Interrupted: return kExitInterrupted;
    }
    return kExitBoardFailed;
}

int combinedExitCode(const std::vector<Verdict>& verdicts) {
    for (Verdict verdict : verdicts)
        if (verdict != Verdict::Ok) return exitCodeOf(verdict);
    return kExitOk;
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::BoardFailed: return "board-failed";
    case Verdict::PortFailure: return "port-failure";
    case Verdict::FileRefused: return "file-refused";
    case Verdict::Interrupted: return "interrupted";
    }
    return "board-failed";
}
