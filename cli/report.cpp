#include "cli/report.h"

std::string logLine(const std::string& text) {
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
