#include "gui/top_frame.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>

#include "core/protocol/firmware_check.h"
#include "core/protocol/reply_text.h"
#include "core/transfer/file_path_wx.h"
#include "core/transfer/picked_file.h"
#include "gui/configuration_page.h"
#include "gui/control_ids.h"
#include "gui/optional_setup_page.h"
#include "gui/reflash_page.h"
#include "gui/remembered_settings.h"
#include "gui/sample.xpm"

// clang-format off
wxBEGIN_EVENT_TABLE(TopFrame, wxFrame)
    // Receive poll
    EVT_TIMER(ID_POLL_TIMER, TopFrame::OnPollTimer)
    // Transfers: Escape cancels; the close asks first
    EVT_CHAR_HOOK(TopFrame::OnCharHook)
    EVT_CLOSE(TopFrame::OnClose)
wxEND_EVENT_TABLE()
// clang-format on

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

TopFrame::TopFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition,
              wxWindow::FromDIP(wxSize(850, 480), nullptr)),
      transfers([this](TransferKind kind, const Progress& progress,
                       double elapsed) { ShowTransferProgress(kind, progress, elapsed); },
                [this](TransferKind kind, const Outcome& outcome) {
                    ShowTransferEnd(kind, outcome);
                }),
      pollTimer(this, ID_POLL_TIMER) {
    SetIcon(wxICON(sample));

    notebook = new wxNotebook(this, wxID_ANY);
    configuration = new ConfigurationPage(notebook, *this, settings);
    optionalSetup = new OptionalSetupPage(notebook, *this, settings);
    reflash = new ReflashPage(notebook, *this);
    notebook->AddPage(configuration, "Configuration");
    notebook->AddPage(optionalSetup, "Optional Setup");
    notebook->AddPage(reflash, "Reflash Device");
    Centre(wxBOTH);

    CreateStatusBar(1);
    SetStatusText(configuration->HasPorts() ? "Select a Function Image file"
                                            : "No KM7316B devices found!");

    configuration->Bind(wxEVT_CHOICE, &TopFrame::OnDeviceEvent, this, ID_DEVICE);
    configuration->Bind(wxEVT_BUTTON, &TopFrame::OnStartEvent, this, ID_START);
    remembered = std::make_unique<RememberedSettings>(*this, *notebook);
    const wxString said = remembered->Restore();
    if (!said.empty()) SetStatusText(said);
}

TopFrame::~TopFrame() {
    remembered->Save();
    // Also when destroyed without a close: no worker outlives the session it uses.
    transfers.cancel();
    transfers.join();
    session.close();
    pollTimer.Stop();
}

// ---- what the pages share ----

void TopFrame::ShowErrorDialog(wxString caption, wxString message) {
    wxMessageDialog dialog(this, message, caption,
                           wxOK | wxICON_EXCLAMATION | wxCENTRE | wxSTAY_ON_TOP);
    dialog.ShowModal();
}

std::optional<wxString> TopFrame::TakePick(wxFilePickerCtrl* picker, const wxString& text) {
    const std::optional<PickedFile> picked = pickedFile(filePath(text));
    if (!picked) return std::nullopt;
    const wxString path = fileText(picked->path);
    // Typed relative to the old folder: shown whole, so it keeps naming the same file. Set
    // after the field's own change event has run, unless the handler has cleared it meanwhile.
    if (path != text)
        CallAfter([picker, path, text] {
            if (picker->GetPath() == text) picker->SetPath(path);
        });
    std::error_code ignored;
    std::filesystem::current_path(picked->folder, ignored);
    return path;
}

void TopFrame::ShowPortFailure(const wxString& caption, const wxString& status,
                               const wxString& detail) {
    SetStatusText(status);
    ShowErrorDialog(caption, "Check the port is available\n\n" + detail);
}

bool TopFrame::ShowRequestFailure(const Outcome& outcome) {
    FollowPort();
    switch (outcome.kind) {
    case Outcome::Kind::NotOpen:
        ShowErrorDialog("Warning!", "No device opened!\nTry to load a Function Image");
        return true;
    case Outcome::Kind::OpenFailed:
        ShowPortFailure("Error opening port", "Error opening port ", outcome.text);
        return true;
    case Outcome::Kind::PortFailed:
        ShowPortFailure("Port error", "Port error", outcome.text);
        return true;
    default: return false;
    }
}

bool TopFrame::MayLoad(bool picked, const wxString& noFile, const wxString& pickOne,
                       const wxString& what) {
    if (!picked) {
        ShowErrorDialog(noFile, pickOne);
        SetStatusText(noFile);
        return false;
    }
    if (!configuration->HasPorts()) {
        ShowErrorDialog("No KM7316B devices found!",
                        "Can not load " + what + ".\n\nConnect a KM7316B to this PC.");
        SetStatusText("No KM7316B devices found!");
        return false;
    }
    return true;
}

bool TopFrame::OpenForLoad(wxGauge* gauge) {
    if (!ShowRequestFailure(session.open())) return true;
    gauge->SetValue(0);
    return false;
}

void TopFrame::ShowLoadFailure(const wxString& text, wxGauge* gauge) {
    const wxString said = inBootloader ? text + BootloaderAdvice() : text;
    CallAfter(&TopFrame::ShowErrorDialog, wxString("Error!"), said);
    SetStatusText(said);
    gauge->SetValue(0);
}

// ---- the board's firmware: a quiet VERSION at each pick, the way out of the bootloader ----

wxString TopFrame::BootloaderAdvice() const {
    return "\nThe board is in its bootloader: flash a firmware file on the Reflash Device page.";
}

void TopFrame::OnDeviceEvent(wxCommandEvent& event) {
    event.Skip();
    // After the page's handler has opened the port (or refused it).
    CallAfter(&TopFrame::AskVersionQuietly);
}

void TopFrame::AskVersionQuietly() {
    if (transfers.running() || !session.isOpen()) return;
    // Another board, or the same one since: nothing is known until it answers.
    inBootloader = false;
    if (session.requestFirmware().ok()) quietVersion = true;
    FollowPort();
}

void TopFrame::NoteFirmware(const Reply& firmware) { inBootloader = isBootloaderAnswer(firmware); }

void TopFrame::ShowBootloaderFound(const wxString& answer) {
    const wxString file = reflash->FirmwarePath();
    reflash->AppendLog("The board on " + wxString(session.port()) + " is in its bootloader (" +
                       answer + "): " +
                       (file.empty() ? wxString("pick a firmware file, then Load flashes it.\n")
                                     : "Load flashes " + file + "\n"));
    SetStatusText("The board is in its bootloader: Load flashes a firmware file");
    notebook->SetSelection(2);
}

void TopFrame::OnStartEvent(wxCommandEvent& event) {
    if (!inBootloader || transfers.running()) {
        event.Skip();
        return;
    }
    const wxString text = "The board is in its bootloader and cannot start a demonstration.";
    SetStatusText(text);
    ShowErrorDialog("Board in its bootloader", text + BootloaderAdvice());
}

void TopFrame::AppendConfigLog(const wxString& text) { configuration->AppendLog(text); }

DemoSettingsInput TopFrame::CollectDemoSettings() {
    configuration->CollectSettings();
    optionalSetup->CollectSettings();
    return settings;
}

// ---- the receive poll ----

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
    // timer stopped, until an action opens it, and the ports are looked at now: a board
    // pulled is said at once, not at the watch's next tick.
    if (polled.kind == Outcome::Kind::PortFailed) {
        session.reopen();
        FollowPort();
        if (!session.isOpen()) configuration->LookAtPorts();
    }
    const auto now = std::chrono::steady_clock::now();
    configuration->FlushLogIfDue(now);
    if (!pollTimer.IsRunning()) return;
    const auto pace = now - lastTalk < kQuietAfter ? kPollActive : kPollQuiet;
    if (pollTimer.GetInterval() != pace.count()) pollTimer.Start(int(pace.count()));
}

void TopFrame::FollowPort() {
    if (transfers.running()) return;
    if (!session.isOpen()) {
        pollTimer.Stop();
        configuration->FlushLog();
        return;
    }
    lastTalk = std::chrono::steady_clock::now();
    if (!pollTimer.IsRunning() || pollTimer.GetInterval() != kPollActive.count())
        pollTimer.Start(int(kPollActive.count()), wxTIMER_CONTINUOUS);
}

bool TopFrame::TickWillCome() { return !transfers.running() && session.isOpen(); }

void TopFrame::ShowReply(const Reply& reply) {
    const reply_text::RoutedReply routed =
        reply_text::route(reply, isReceiveMode(settings.mode));
    if (routed.imageLoaded) configuration->SetFiLoaded(*routed.imageLoaded);
    if (routed.dataLoaded) optionalSetup->ShowVerdict(*routed.dataLoaded);
    switch (routed.place) {
    case reply_text::ReplyPlace::ReflashLog:
        reflash->AppendLog(routed.text);
        if (reply.action != ReplyAction::Firmware) return;
        NoteFirmware(reply);
        // The quiet VERSION of a port pick: its answer on the status line.
        if (!quietVersion) return;
        quietVersion = false;
        SetStatusText(routed.text.Strip(wxString::both));
        if (inBootloader) ShowBootloaderFound(routed.text.Strip(wxString::both));
        return;
    case reply_text::ReplyPlace::ReceivedData: 
        configuration->ShowRxData(routed.text, reply.payload);
        return;
    case reply_text::ReplyPlace::BoardText:
    case reply_text::ReplyPlace::ConfigLog: configuration->AppendLog(routed.text); return;
    case reply_text::ReplyPlace::Nowhere: return;
    }
}

// ---- transfers on the worker ----

void TopFrame::RunTransfer(TransferKind kind, TransferRunner::Job job) {
    // The worker reads the port now; no tick may, and what the log gathered is shown first.
    pollTimer.Stop();
    configuration->FlushLog();
    PageOf(kind).LoadButton()->SetLabel("Cancel");
    loadStartShown = false;
    transfers.start(kind, std::move(job));
}

TransferPage& TopFrame::PageOf(TransferKind kind) {
    switch (kind) {
    case TransferKind::FunctionImage: return *configuration;
    case TransferKind::Data: return *optionalSetup;
    case TransferKind::Flash: break;
    }
    return *reflash;
}

void TopFrame::ShowTransferProgress(TransferKind kind, const Progress& progress,
                                    double elapsed) {
    // The exchange in flight may still report; the status keeps saying it is being cancelled.
    if (transfers.cancelRequested()) return;
    // The first report comes once the board has asked for the upload.
    if (!loadStartShown) {
        loadStartShown = true;
        PageOf(kind).ShowLoadStarted();
    }
    PageOf(kind).TransferGauge()->SetValue(gaugeValue(kind, progress));
    SetStatusText(progressText(kind, progress, elapsed));
}

void TopFrame::ShowTransferEnd(TransferKind kind, const Outcome& outcome) {
    TransferPage& page = PageOf(kind);
    page.LoadButton()->SetLabel("Load");
    // Past the request, the board asked for the upload, whether or not a report said so.
    const bool asked = outcome.step != Step::LoadFIReq && outcome.step != Step::LoadDataReq;
    if (!loadStartShown && asked) {
        loadStartShown = true;
        page.ShowLoadStarted();
    }
    if (outcome.kind != Outcome::Kind::Cancelled) {
        page.ShowTransferEnd(outcome);
        return;
    }
    // The session is the window's again: the poll follows the port.
    FollowPort();
    const wxString text = cancelText(kind, outcome);
    page.TransferGauge()->SetValue(0);
    SetStatusText(text);
    page.ShowCancelled(text);
}

void TopFrame::BoardRestarted() {
    configuration->SetFiLoaded(false);
    optionalSetup->ShowVerdict(false);
}

bool TopFrame::Busy() {
    if (!transfers.running()) return false;
    SetStatusText(busyText(transfers.kind()));
    return true;
}

bool TopFrame::BusyWith(TransferKind kind) {
    return transfers.running() && transfers.kind() == kind && Busy();
}

bool TopFrame::CancelOrBusy(TransferKind own) {
    if (!transfers.running()) return false;
    if (transfers.kind() == own)
        CancelTransfer();
    else
        Busy();
    return true;
}

void TopFrame::CancelTransfer() {
    if (!transfers.running()) return;
    transfers.cancel();
    SetStatusText(cancellingText(transfers.kind()));
}

void TopFrame::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && transfers.running()) {
        CancelTransfer();
        return;
    }
    event.Skip();
}

void TopFrame::OnClose(wxCloseEvent& event) {
    if (transfers.running()) {
        if (event.CanVeto()) {
            wxMessageDialog ask(this, closeQuestion(transfers.kind()), "Transfer running",
                                wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxCENTRE);
            // The transfer goes on while the question waits, and may end meanwhile.
            if (ask.ShowModal() != wxID_YES) {
                event.Veto();
                return;
            }
        }
        transfers.cancel();
        transfers.join();
    }
    event.Skip();  // the frame's own close: destroyed, the port closed with it
}
