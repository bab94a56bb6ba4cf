// The receive poll: bytes from the port through the receive buffer into the reply parser, and
// the replies shown or acted on.
#include <algorithm>

#include <wx/gauge.h>
#include <wx/textctrl.h>

#include "core/protocol/reply_text.h"
#include "core/protocol/serial_failure.h"
#include "gui/top_frame.h"
#include "core/transfer/data_file.h"
#include "core/transfer/function_image.h"

namespace {

constexpr size_t kPollChunk = 255;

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

// Shows or acts on one finished reply. Returns true when it ran an upload.
bool handleReply(TopFrame& frame, const ReplyParser::Event& event) {
    const ReplyAction action = classify(event);
    switch (action) {
    case ReplyAction::Identity:
    case ReplyAction::Firmware:
    case ReplyAction::Crc:
        frame.ShowReflashReply(event.code, event.payload, event.length);
        return false;
    case ReplyAction::RxData: frame.ShowRxData(event.payload, event.length); return false;
    case ReplyAction::BoardText:
        frame.AppendConfigLog(reply_text::boardText(event.payload, event.length));
        return false;
    default:
        frame.DispatchReply(event.code, frame.configLog);
        return action == ReplyAction::LoadFIAck || action == ReplyAction::LoadDataAck;
    }
}

}  // namespace

void TopFrame::OnPollTimer(wxTimerEvent&) {
    // A modal dialog's loop delivers ticks too; the running tick keeps the port to itself.
    if (pollRunning) return;
    RunningFlag running(pollRunning);
    if (ioDevice->isOpen()) {
        size_t waiting = 0;
        if (serialFailureOf([&] { waiting = ioDevice->available(); })) {
            ReopenPortQuietly();
            waiting = 0;
        }
        if (waiting > 0) lastTalk = std::chrono::steady_clock::now();
        uint8_t chunk[kPollChunk];
        bool uploaded = false;
        while (waiting > 0 && !uploaded) {
            const size_t wanted = std::min(waiting, kPollChunk);
            size_t got = 0;
            if (serialFailureOf([&] { got = ioDevice->read(chunk, wanted); })) {
                ReopenPortQuietly();
                break;
            }
            receiveBuffer.push(chunk, got);
            uint8_t b;
            while (receiveBuffer.pop(b)) {
                const ReplyParser::Event event = replyParser.step(b);
                // The count sampled before an upload says nothing about the port after it.
                if (event.kind != ReplyParser::Event::Kind::None)
                    uploaded = handleReply(*this, event) || uploaded;
            }
            // Fewer bytes than reported: the count is no longer to be trusted either.
            if (got < wanted) break;
            waiting -= wanted;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - configLogShown >= configLogFlush) FlushConfigLog();
    // A failure above may have closed the port, and with it the timer.
    if (!pollTimer.IsRunning()) return;
    const auto pace = now - lastTalk < kQuietAfter ? kPollActive : kPollQuiet;
    if (pollTimer.GetInterval() != pace.count()) pollTimer.Start(int(pace.count()));
}

void TopFrame::ExpectAnswer() {
    lastTalk = std::chrono::steady_clock::now();
    if (pollTimer.IsRunning() && pollTimer.GetInterval() != kPollActive.count())
        pollTimer.Start(int(kPollActive.count()));
}

void TopFrame::DispatchReply(uint8_t code, wxTextCtrl* log) {
    ReplyParser::Event event;
    event.kind = ReplyParser::Event::Kind::Dispatch;
    event.code = code;
    const ReplyAction action = classify(event);
    auto append = [&](const wxString& text) {
        if (log == configLog)
            AppendConfigLog(text);
        else
            log->AppendText(text);
    };
    // Dialogs wait until the tick has returned, so the port goes on being read meanwhile.
    auto showErrorLater = [&](const wxString& caption, const wxString& message) {
        CallAfter(&TopFrame::ShowErrorDialog, caption, message);
    };
    const bool receiveMode = modeIndex == 0 || modeIndex == 4;
    switch (action) {
    case ReplyAction::LoadFIAck:
        if (fiLoadAnswered) return;
        fiLoadAnswered = true;
        append("Function Image loading started...\n");
        if (functionImage->upload(*ioDevice) != 0) {
            showErrorLater("Error!", "Failed to load the Function Image!\n");
            SetStatusText("Failed to load the Function Image!\n");
            fiGauge->SetValue(0);
            return;
        }
        append("Loaded FI\n");
        fiGauge->SetValue(75);
        append(reply_text::productCodeLines(functionImage->productCode(),
                                            functionImage->fiVersion()));
        fiGauge->SetValue(90);
        SetStatusText("Function Image loaded");
        fiGauge->SetValue(100);
        return;
    case ReplyAction::LoadDataAck:
        if (dataLoadAnswered) return;
        dataLoadAnswered = true;
        append("Data file loading started...\n");
        if (dataFile->upload(*ioDevice, dataBuffer.data()) != 0) {
            showErrorLater("Error!", "Failed to load the data file!\n");
            SetStatusText("Failed to load the data file!\n");
            dataGauge->SetValue(0);
            return;
        }
        dataGauge->SetValue(75);
        SetStatusText("Data file loaded");
        return;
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
    const wxString text = reply_text::forStatusReply(action, receiveMode);
    if (!text.empty()) append(text);
}

void TopFrame::AppendConfigLog(const wxString& text) {
    pendingConfigLog += text;
    if (!ioDevice->isOpen()) FlushConfigLog();
}

void TopFrame::FlushConfigLog() {
    if (pendingConfigLog.empty()) return;
    // Timed from the last text shown, so a line after a quiet spell shows at the next tick.
    configLogShown = std::chrono::steady_clock::now();
    configLog->AppendText(pendingConfigLog);
    pendingConfigLog.clear();
    BoundLog(configLog);
}

void TopFrame::ShowRxData(const uint8_t* payload, size_t length) {
    const wxString line = reply_text::rxData(payload, length);
    AppendConfigLog(line);
    // Not open (no receive run yet, or it could not be opened): the line is only shown.
    // Once a write failed the stream stays failed until the next run opens it afresh.
    if (!rxLog.is_open() || !rxLog.good()) return;
    const wxScopedCharBuffer bytes = line.ToAscii();
    rxLog.write(bytes.data(), std::streamsize(bytes.length()));
    rxLog.flush();
    if (!rxLog.good()) SetStatusText("Could not write rx_log.txt");
}
