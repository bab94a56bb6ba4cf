// The one main window: a notebook of three pages, each a class that owns its controls, state
// and handlers (configuration_page, optional_setup_page, reflash_page). The frame owns the
// board session, the receive poll, the transfer worker and the status line; it routes each
// reply the poll reads to its page, and each transfer's progress and end to the page whose
// Load started it. Tests read what they must through TopFrameProbe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <wx/frame.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "core/demo/demo_settings.h"
#include "core/protocol/ports.h"
#include "core/protocol/board_session.h"
#include "gui/page_host.h"
#include "gui/transfer_runner.h"

class wxCloseEvent;
class wxKeyEvent;
class wxNotebook;
class ConfigurationPage;
class OptionalSetupPage;
class ReflashPage;
class RememberedSettings;

class TopFrame : public wxFrame, public PageHost {
public:
    explicit TopFrame(const wxString& title);
    ~TopFrame() override;

    // PageHost: what the pages share.
    BoardSession& Session() override { return session; }
    void Status(const wxString& text) override { SetStatusText(text); }
    void ShowErrorDialog(wxString caption, wxString message) override;
    bool ShowRequestFailure(const Outcome& outcome) override;
    void FollowPort() override;
    bool TickWillCome() override;
    bool Transferring() override { return transfers.running(); }
    void BoardRestarted() override;
    bool Busy() override;
    bool BusyWith(TransferKind kind) override;
    bool CancelOrBusy(TransferKind own) override;
    void RunTransfer(TransferKind kind, TransferRunner::Job job) override;
    bool MayLoad(bool picked, const wxString& noFile, const wxString& pickOne,
                 const wxString& what) override;
    bool OpenForLoad(wxGauge* gauge) override;
    void ShowLoadFailure(const wxString& text, wxGauge* gauge) override;
    std::optional<wxString> TakePick(wxFilePickerCtrl* picker, const wxString& text) override;
    void AppendConfigLog(const wxString& text) override;
    DemoSettingsInput CollectDemoSettings() override;
    void NoteFirmware(const Reply& firmware) override;

private:
    friend class TopFrameProbe;

    // A port that would not open or failed while open: status text, then a box whose message
    // says to check the port, a blank line, and the serial layer's own explanation.
    void ShowPortFailure(const wxString& caption, const wxString& status, const wxString& detail);

    // Receive poll: session.poll() each tick, every reply it returns routed by ShowReply.
    // pollTimer runs only while the port is open: every kPollActive while the board talks or
    // an answer is awaited, every kPollQuiet once it has been quiet for kQuietAfter, because
    // each tick costs a wake-up of the toolkit whether bytes wait or not.
    void OnPollTimer(wxTimerEvent& event);
    void ShowReply(const Reply& reply);

    // Transfers: the Function Image Load, the data Load and the flash run on the runner's
    // worker, which holds the session, and so the port, until the end: the poll stops
    // meanwhile, and every action that would use the port, or change the file being sent,
    // asks Busy() first. Progress and the end come back as calls on the GUI thread.
    TransferPage& PageOf(TransferKind kind);
    void ShowTransferProgress(TransferKind kind, const Progress& progress, double elapsed);
    // A cancel: gauge 0, its text on the status line and in the page's log; anything else the
    // page presents.
    void ShowTransferEnd(TransferKind kind, const Outcome& outcome);
    void CancelTransfer();
    // Escape cancels the running transfer.
    void OnCharHook(wxKeyEvent& event);
    // While a transfer runs the close asks first; a confirmed close cancels it and waits for
    // the exchange in flight before the window (and the port) goes.
    void OnClose(wxCloseEvent& event);

    // A port picked (by the operator, or the remembered board at start): VERSION asked once;
    // the answer goes to the status line, and a board in its bootloader is shown the way out.
    void OnDeviceEvent(wxCommandEvent& event);
    void AskVersionQuietly();
    void ShowBootloaderFound(const wxString& answer);
    // Start to a board known to be in its bootloader is refused with the reason.
    void OnStartEvent(wxCommandEvent& event);
    wxString BootloaderAdvice() const;

    static constexpr std::chrono::milliseconds kPollActive{10};
    static constexpr std::chrono::milliseconds kPollQuiet{100};
    static constexpr std::chrono::milliseconds kQuietAfter{1000};

    // The board on the picked port: every use of the port goes through it.
    BoardSession session;
    // The transfer's worker; while it runs() the session is the worker's alone.
    TransferRunner transfers;
    wxTimer pollTimer;
    // A tick is running: a tick that arrives meanwhile (a nested event loop) returns at once.
    bool pollRunning = false;
    // Last byte received or request sent: the poll's pace follows it.
    std::chrono::steady_clock::time_point lastTalk;
    // The running Load's log already says it has begun.
    bool loadStartShown = false;

    // The settings both demonstration pages keep, as last normalised or chosen.
    DemoSettingsInput settings;
    wxNotebook* notebook = nullptr;
    ConfigurationPage* configuration = nullptr;
    OptionalSetupPage* optionalSetup = nullptr;
    ReflashPage* reflash = nullptr;
    std::unique_ptr<RememberedSettings> remembered;
    // The next VERSION answer was asked for quietly, by a port pick or a failed Load.
    bool quietVersion = false;
    // The board's last VERSION answer said bootloader (and nothing since says otherwise).
    bool inBootloader = false;

    wxDECLARE_EVENT_TABLE();
};
