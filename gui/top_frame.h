// The one main window. It owns the board session (the port, its receive buffer and reply
// parser), the transfer objects, the settings and every control of the three notebook pages.
// Each handler reads its controls, makes one call into the window-free code (mostly one
// session call) and presents the result on the status line, a log window, a gauge or a box.
// The handlers live in one file per page: configuration_page.cpp and demo_control.cpp,
// optional_setup_page.cpp, reflash_page.cpp; loads.cpp holds the two Loads of the
// demonstration pages and the uploads they lead to; poll.cpp the receive poll; logs.cpp the
// log windows and the receive log file; transfers.cpp the long transfers on their worker
// thread, their progress, cancel and the close. Tests read what they must through
// TopFrameProbe.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "core/demo/demo_settings.h"
#include "core/log/log_bound.h"
#include "core/link/io_device.h"
#include "core/log/rx_log_writer.h"
#include "core/protocol/board_session.h"
#include "gui/transfer_runner.h"

class wxCheckBox;
class wxChoice;
class wxCloseEvent;
class wxKeyEvent;
class wxFileDirPickerEvent;
class wxFilePickerCtrl;
class wxGauge;
class wxNotebook;
class wxPanel;
class wxTextCtrl;
class FunctionImage;
class DataFile;
class BinaryFile;

class TopFrame : public wxFrame {
public:
    explicit TopFrame(const wxString& title);
    ~TopFrame() override;

private:
    friend class TopFrameProbe;

    // Services every handler uses.
    void ShowErrorDialog(wxString caption, wxString message);
    // A port that would not open or failed while open: status text, then a box whose message
    // says to check the port, a blank line, and the serial layer's own explanation.
    void ShowPortFailure(const wxString& caption, const wxString& status, const wxString& detail);
    // The demonstration pages' reading of a request's Outcome (Load, Start, Stop, device pick):
    // after FollowPort, the box and status of a request that did not go out (NotOpen, "Error
    // opening port" or "Port error"). True when it was one of those.
    bool ShowRequestFailure(const Outcome& outcome);
    // The Reflash Device page's reading of a port failure: "Port not ready..." (or "Port still
    // not ready..." for a port already open) and the serial layer's text in reflashLog, "Port
    // not ready" on the status line. True when it was one.
    bool ShowReflashPortFailure(const Outcome& outcome);

    // A picker's event as a pick: nothing, and nothing done, while its text names no existing
    // regular file (the field reports every key); else the file's absolute path, with the
    // picker showing it and the working folder moved to its folder, as the file dialog does.
    std::optional<wxString> TakePick(wxFilePickerCtrl* picker, const wxString& text);

    // Page builders (each returns the page, not yet added to the notebook).
    wxPanel* BuildConfigurationPage(wxNotebook* parent);
    wxPanel* BuildOptionalSetupPage(wxNotebook* parent);
    wxPanel* BuildReflashPage(wxNotebook* parent);

    // Numeric settings: read the field, bound the value, store it and write it back.
    void NormalizeHeaderLength();
    void NormalizeDataLength();
    void NormalizeFrameCount();
    void NormalizeVctcxo();
    void NormalizeDeviation();

    void EnableControlsForMode(int mode);
    // Normalises all five fields and fills demoSettings from both pages.
    void CollectDemoSettings();

    // Log windows and the receive log file. Each window keeps at most logBound.most characters:
    // BoundLog, after each append, drops whole lines from the top down to logBound.keep and
    // puts one line there saying so. rx_log.txt keeps everything received.
    void AppendReflashLog(const wxString& text);
    void BoundLog(wxTextCtrl* log);
    void ClearLog(wxTextCtrl* log);
    void SaveLog(wxTextCtrl* log, wxString& savedPath);
    void OpenRxLog();

    // Receive poll: session.poll() each tick, every reply it returns presented by ShowReply.
    // pollTimer runs only while the port is open: every kPollActive while the board talks or
    // an answer is awaited, every kPollQuiet once it has been quiet for kQuietAfter, because
    // each tick costs a wake-up of the toolkit whether bytes wait or not.
    void OnPollTimer(wxTimerEvent& event);
    void ShowReply(const Reply& reply);
    // Every presentation of a session call's Outcome begins here: the port closed, the timer
    // stops and what configLog gathered is shown (no tick will); the port open, an answer may
    // follow, so the timer runs at the active pace.
    void FollowPort();
    // configLog gathers what is appended while the port is open and shows it at most every
    // configLogFlush, because each append to a live text window costs far more than its
    // characters; with the port closed (no poll) it shows it at once. Everything bound for
    // configLog goes through AppendConfigLog, so the order of lines is kept; FlushConfigLog
    // runs before anything reads, saves or clears the window.
    void AppendConfigLog(const wxString& text);
    void FlushConfigLog();
    // One RxData reply: one line to configLog and to rx_log.txt.
    void ShowRxData(const Reply& reply);

    // The two Loads (loads.cpp): each runs the session's whole Load on the transfer's worker,
    // whose end Show... presents.
    // The refusals both Loads share (`what` names the file in the no-port box); true when the
    // Load may go on.
    bool MayLoad(bool picked, const wxString& noFile, const wxString& pickOne,
                 const wxString& what);
    // Opens the port for a Load; false (the failure shown, `gauge` 0) when it will not open.
    bool OpenForLoad(wxGauge* gauge);
    // The board has asked for the upload: the log says it has begun.
    void ShowLoadStarted(TransferKind kind);
    void ShowFunctionImageUpload(const Outcome& outcome);
    void ShowDataUpload(const Outcome& outcome);
    // Status `text`, `gauge` 0, and a box with `text` once the call has returned.
    void ShowUploadFailure(const wxString& text, wxGauge* gauge);

    // Transfers (transfers.cpp). The Function Image upload, the data upload and the flash run
    // on the runner's worker, which holds the session, and so the port, until the end: the
    // poll stops meanwhile, and every action that would use the port, or change the file being
    // sent, asks Busy() first. Progress and the end come back as calls on the GUI thread.
    void RunTransfer(TransferKind kind, TransferRunner::Job job);
    void ShowTransferProgress(TransferKind kind, const Progress& progress, double elapsed);
    // A cancel: gauge 0, its text on the status line and in the log; anything else is
    // presented as the transfer always was (ShowFunctionImageUpload, ShowDataUpload, ShowFlash).
    void ShowTransferEnd(TransferKind kind, const Outcome& outcome);
    // While a transfer runs: the status line names it, and true (the action is refused).
    bool Busy();
    // A pick of the file `kind` sends: refused as Busy() while that transfer runs.
    bool BusyWith(TransferKind kind);
    // A Load button while a transfer runs: cancels its own, refuses another. True when one runs.
    bool CancelOrBusy(TransferKind own);
    void CancelTransfer();
    wxGauge* GaugeOf(TransferKind kind);
    wxWindow* LoadButtonOf(TransferKind kind);
    // Escape cancels the running transfer.
    void OnCharHook(wxKeyEvent& event);
    // While a transfer runs the close asks first; a confirmed close cancels it and waits for
    // the exchange in flight before the window (and the port) goes.
    void OnClose(wxCloseEvent& event);

    // Configuration page.
    void OnHeaderLengthEntered(wxCommandEvent& event);
    void OnDataLengthEntered(wxCommandEvent& event);
    void OnFrameCountEntered(wxCommandEvent& event);
    void OnFrameTypeChosen(wxCommandEvent& event);
    void OnModeChosen(wxCommandEvent& event);
    void OnBaudChosen(wxCommandEvent& event);
    void OnFrequencyChosen(wxCommandEvent& event);
    void OnDeviceChosen(wxCommandEvent& event);
    void OnScrambleToggled(wxCommandEvent& event);
    void OnFunctionImagePicked(wxFileDirPickerEvent& event);
    void OnLoadFunctionImage(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnSaveConfigLog(wxCommandEvent& event);
    void OnClearConfigLog(wxCommandEvent& event);

    // Optional Setup page.
    void OnFilterChosen(wxCommandEvent& event);
    void OnVctcxoEntered(wxCommandEvent& event);
    void OnDeviationEntered(wxCommandEvent& event);
    void OnUseDataFileToggled(wxCommandEvent& event);
    void OnDataFilePicked(wxFileDirPickerEvent& event);
    void OnLoadDataFile(wxCommandEvent& event);

    // Reflash Device page.
    void OnDeviceIdRequest(wxCommandEvent& event);
    void OnFirmwareRequest(wxCommandEvent& event);
    void OnCrcRequest(wxCommandEvent& event);
    void OnReflashRequest(wxCommandEvent& event);
    // A query's or RE-FLASH's result: "Device opened", then the failure or `status`.
    void ShowReflashRequest(const Outcome& outcome, const char* status);
    void OnFirmwarePicked(wxFileDirPickerEvent& event);
    void OnLoadFirmware(wxCommandEvent& event);
    void ShowFlash(const Outcome& outcome);
    // A file the one-byte block count cannot announce is forgotten. True when refused.
    bool RefuseFirmwareSize();
    void OnSaveReflashLog(wxCommandEvent& event);
    void OnClearReflashLog(wxCommandEvent& event);

    static constexpr std::chrono::milliseconds kPollActive{10};
    static constexpr std::chrono::milliseconds kPollQuiet{100};
    static constexpr std::chrono::milliseconds kQuietAfter{1000};
    static constexpr size_t kMaxPortNames = 16;

    // Controls (owned by the window tree).
    wxNotebook* notebook = nullptr;
    wxTextCtrl* configLog = nullptr;
    wxTextCtrl* reflashLog = nullptr;
    wxTextCtrl* headerLengthField = nullptr;
    wxTextCtrl* dataLengthField = nullptr;
    wxTextCtrl* framesField = nullptr;
    wxTextCtrl* vctcxoField = nullptr;
    wxTextCtrl* deviationField = nullptr;
    wxChoice* frameTypeChoice = nullptr;
    wxChoice* modeChoice = nullptr;
    wxChoice* filterChoice = nullptr;
    wxChoice* baudChoice = nullptr;
    wxChoice* frequencyChoice = nullptr;
    wxChoice* deviceChoice = nullptr;
    wxCheckBox* scrambleBox = nullptr;
    wxCheckBox* useDataFileBox = nullptr;
    wxFilePickerCtrl* fiPicker = nullptr;
    wxGauge* fiGauge = nullptr;
    wxFilePickerCtrl* dataPicker = nullptr;
    wxGauge* dataGauge = nullptr;
    wxFilePickerCtrl* firmwarePicker = nullptr;
    wxGauge* flashGauge = nullptr;

    // Texts bound to the numeric fields by their digits-only validators.
    wxString headerLengthText;
    wxString dataLengthText;
    wxString framesText;
    wxString vctcxoText;
    wxString deviationText;
    // Where each log window was last saved.
    wxString configLogPath;
    wxString reflashLogPath;

    // Settings as last normalised or chosen.
    uint8_t headerLength = 5;
    uint16_t dataLength = 256;
    uint16_t frameCount = 10;
    uint8_t frameTypeIndex = 1;
    uint8_t modeIndex = 0;
    uint8_t baudIndex = 0;
    uint8_t frequencyIndex = 4;
    uint8_t scrambler = 1;
    uint8_t useDataFile = 0;
    bool fiLoaded = false;
    bool dataLoaded = false;
    // The running Load's log already says it has begun.
    bool loadStartShown = false;
    uint8_t deviceIndex = 0;
    uint8_t filterIndex = 1;
    uint16_t vctcxo = 451;
    uint16_t deviation = 2944;
    DemoSettings demoSettings;

    // Texts of the choices; an entry's position is what the board receives.
    wxArrayString frameTypeNames;
    wxArrayString modeNames;
    wxArrayString baudNames;
    wxArrayString frequencyNames;
    wxArrayString filterNames;

    // Serial ports found at start-up; the device choice offers the first 16.
    std::array<wxString, kMaxPortNames> portNames;
    std::vector<PortEntry> portList;
    uint8_t portCount = 0;
    // Device choice entry whose port last opened.
    int lastGoodPort = 0;

    // The board on the picked port: every use of the port goes through it.
    BoardSession session;
    // The transfer's worker; while it runs() the session is the worker's alone.
    TransferRunner transfers;
    RxLogWriter rxLog;
    wxTimer pollTimer;

    // A tick is running: a tick that arrives meanwhile (a nested event loop) returns at once.
    bool pollRunning = false;
    // Last byte received or request sent: the poll's pace follows it.
    std::chrono::steady_clock::time_point lastTalk;
    wxString pendingConfigLog;
    std::chrono::steady_clock::time_point configLogShown;
    std::chrono::milliseconds configLogFlush{1000};
    // 1,000,000 characters: about 1.2 MiB of a window's memory, or 650 lines of 255 received
    // bytes; at the wire rate configLog sheds half of that every 8 s or so.
    LogBound logBound{1000000, 500000};
    std::unique_ptr<FunctionImage> functionImage;
    std::unique_ptr<DataFile> dataFile;
    std::unique_ptr<BinaryFile> binaryFile;

    wxDECLARE_EVENT_TABLE();
};
