// The frame's use of the serial port: open and close, and the failures of the serial layer
// turned into a closed port and a message instead of the end of the program.
#include "core/protocol/serial_failure.h"
#include "gui/top_frame.h"

void TopFrame::OpenPort() {
    replyParser.reset();
    ioDevice->open();
    lastTalk = std::chrono::steady_clock::now();
    pollTimer.Start(int(kPollActive.count()), wxTIMER_CONTINUOUS);
}

void TopFrame::ClosePort() {
    replyParser.reset();
    ioDevice->close();
    // Nothing ticks now: nothing may wait for a tick either.
    pollTimer.Stop();
    FlushConfigLog();
}

bool TopFrame::OpenPortForRequest() {
    if (ioDevice->isOpen()) return true;
    if (const auto failure = serialFailureOf([&] { OpenPort(); })) {
        ClosePort();
        ShowPortFailure("Error opening port", "Error opening port ", *failure);
        return false;
    }
    return true;
}

TopFrame::Sent TopFrame::SendRequest(const std::function<bool()>& writes) {
    bool whole = false;
    if (const auto failure = serialFailureOf([&] { whole = writes(); })) {
        ClosePort();
        ShowPortFailure("Port error", "Port error", *failure);
        return Sent::Failed;
    }
    ExpectAnswer();
    return whole ? Sent::Whole : Sent::Short;
}

void TopFrame::ReopenPortQuietly() {
    ClosePort();
    // A port that does not come back stays closed until an action opens it.
    serialFailureOf([&] { OpenPort(); });
}
