// The receive poll: each tick the session reads what waits at the port and returns the finished
// replies, each classified once; here each is shown or acted on.
#include <vector>

#include <wx/gauge.h>
#include <wx/textctrl.h>

#include "core/protocol/reply_text.h"
#include "gui/top_frame.h"

namespace {

// Clears a flag when the tick ends, however it ends.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

void TopFrame::OnPollTimer(wxTimerEvent&) {
    // A modal dialog's loop delivers ticks too; the running tick keeps the port to itself, and
    // a transfer's worker has it until its end.
    if (pollRunning || transfers.running()) return;
    RunningFlag running(pollRunning);
    std::vector<Reply> replies;
    const Outcome polled = session.poll(replies);
    if (polled.done > 0) lastTalk = std::chrono::steady_clock::now();
    for (const Reply& reply : replies) ShowReply(reply);
    // The port went away: one quiet attempt to get it back; else it stays closed, and the
    // timer stopped, until an action opens it.
    if (polled.kind == Outcome::Kind::PortFailed) {
        session.reopen();
        FollowPort();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - configLogShown >= configLogFlush) FlushConfigLog();
    if (!pollTimer.IsRunning()) return;
    const auto pace = now - lastTalk < kQuietAfter ? kPollActive : kPollQuiet;
    if (pollTimer.GetInterval() != pace.count()) pollTimer.Start(int(pace.count()));
}

void TopFrame::FollowPort() {
    if (transfers.running()) return;
    if (!session.isOpen()) {
        pollTimer.Stop();
        FlushConfigLog();
        return;
    }
    lastTalk = std::chrono::steady_clock::now();
    if (!pollTimer.IsRunning() || pollTimer.GetInterval() != kPollActive.count())
        pollTimer.Start(int(kPollActive.count()), wxTIMER_CONTINUOUS);
}

void TopFrame::ShowReply(const Reply& reply) {
    switch (reply.action) {
    case ReplyAction::Identity:
    case ReplyAction::Firmware:
    case ReplyAction::Crc: AppendReflashLog(reply_text::forReply(reply)); return;
    case ReplyAction::RxData: ShowRxData(reply); return;
    case ReplyAction::BoardText: AppendConfigLog(reply_text::forReply(reply)); return;
    case ReplyAction::FILoaded: fiLoaded = true; break;
    case ReplyAction::FILoadFailed: fiLoaded = false; break;
    case ReplyAction::DataLoaded:
        dataGauge->SetValue(100);
        dataLoaded = true;
        break;
    case ReplyAction::DataLoadFailed:
        dataGauge->SetValue(0);
        dataLoaded = false;
        break;
    default: break;
    }
    const wxString text = reply_text::forStatusReply(reply.action, isReceiveMode(modeIndex));
    if (!text.empty()) AppendConfigLog(text);
}

void TopFrame::AppendConfigLog(const wxString& text) {
    pendingConfigLog += text;
    // No tick will show it: the port is closed, or a transfer holds it.
    if (transfers.running() || !session.isOpen()) FlushConfigLog();
}

void TopFrame::FlushConfigLog() {
    if (pendingConfigLog.empty()) return;
    // Timed from the last text shown, so a line after a quiet spell shows at the next tick.
    configLogShown = std::chrono::steady_clock::now();
    configLog->AppendText(pendingConfigLog);
    pendingConfigLog.clear();
    BoundLog(configLog);
}

void TopFrame::ShowRxData(const Reply& reply) {
    const wxString line = reply_text::forReply(reply);
    AppendConfigLog(line);
    // Not open (no receive run yet, or it could not be opened): the line is only shown.
    // Once a write failed the file stays failed until the next run opens it afresh, so the
    // box comes once a run; the run goes on in the log window.
    if (!rxLog.isOpen() || rxLog.failed()) return;
    const wxScopedCharBuffer bytes = line.ToAscii();
    const FileResult written = rxLog.write(std::string(bytes.data(), bytes.length()));
    if (written.ok) return;
    SetStatusText("Could not write rx_log.txt");
    // After this tick: a modal box here would hold the poll.
    CallAfter(&TopFrame::ShowErrorDialog, wxString("Error"),
              wxString::Format("Could not write %s: %s", wxString(rxLog.path().wstring()),
                               wxString(written.reason)));
}
