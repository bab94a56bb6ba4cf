// The one main window: owner of the serial connection, the transfer objects, the settings and
// every control of the three notebook pages. Every event handler of the program is a member.
// Members are public: the page files, the poll and the GUI tests work on them directly.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "core/log/log_bound.h"
#include "core/protocol/reply_parser.h"
#include "core/link/command_frame.h"
#include "core/link/io_device.h"
#include "core/link/receive_buffer.h"

class wxCheckBox;
class wxChoice;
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

    // Services every handler uses.
    void ShowErrorDialog(wxString caption, wxString message);
    // A port that would not open or failed while open: status text, then a box whose message
    // says to check the port, a blank line, and the serial layer's own explanation.
    void ShowPortFailure(const wxString& caption, const wxString& status, const wxString& detail);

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

    // Receive poll. pollTimer runs only while the port is open: every kPollActive while the
    // board talks or an answer is awaited, every kPollQuiet once it has been quiet for
    // kQuietAfter, because each tick costs a wake-up of the toolkit whether bytes wait or not.
    void OnPollTimer(wxTimerEvent& event);
    // A request went out: its answer is read at the active pace.
    void ExpectAnswer();
    void DispatchReply(uint8_t code, wxTextCtrl* log);
    // Shows a WhoAreYouAck, FirmwareAck or CrcAck payload in reflashLog (Reflash Device page).
    void ShowReflashReply(uint8_t code, const uint8_t* payload, size_t length);
    // Every open and close of ioDevice goes through these two: they also drop a reply frame cut
    // off by the change, so it is never completed with another connection's bytes, start and
    // stop pollTimer, and ClosePort shows what configLog had gathered.
    // OpenPort throws what IODevice::open throws; ClosePort never throws.
    void OpenPort();
    void ClosePort();
    // Port use by the handlers. A failure of the serial layer closes the port and is shown
    // through ShowPortFailure. OpenPortForRequest opens a closed port ("Error opening port" on
    // failure) and returns whether it is open. SendRequest runs a request's writes (`writes`
    // returns true when every byte went out): Whole, Short, or Failed ("Port error" shown).
    enum class Sent { Whole, Short, Failed };
    bool OpenPortForRequest();
    Sent SendRequest(const std::function<bool()>& writes);
    // The poll's recovery from a port that went away: close, one attempt to open, nothing shown.
    void ReopenPortQuietly();
    // configLog gathers what is appended while the port is open and shows it at most every
    // configLogFlush, because each append to a live text window costs far more than its
    // characters; with the port closed (no poll) it shows it at once. Everything bound for
    // configLog goes through AppendConfigLog, so the order of lines is kept; FlushConfigLog
    // runs before anything reads, saves or clears the window.
    void AppendConfigLog(const wxString& text);
    void FlushConfigLog();
    // One RxData frame: one line to configLog and to rx_log.txt.
    void ShowRxData(const uint8_t* payload, size_t length);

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
    void OnFirmwarePicked(wxFileDirPickerEvent& event);
    void OnLoadFirmware(wxCommandEvent& event);
    void OnSaveReflashLog(wxCommandEvent& event);
    void OnClearReflashLog(wxCommandEvent& event);

    static constexpr std::chrono::milliseconds kPollActive{10};
    static constexpr std::chrono::milliseconds kPollQuiet{100};
    static constexpr std::chrono::milliseconds kQuietAfter{1000};
    static constexpr size_t kMaxPortNames = 16;
    static constexpr size_t kReceiveBufferSize = 1024;
    static constexpr size_t kWordBufferSize = 65536;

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
    // True while no Load waits for its LoadFIAck or LoadDataAck: at start, once an upload has
    // run for the last Load, and after a Load that sent no request. An acknowledgement then
    // (unasked, or a late duplicate) must not start an upload nobody asked for.
    bool fiLoadAnswered = true;
    bool dataLoadAnswered = true;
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

    std::unique_ptr<IODevice> ioDevice;
    std::ofstream rxLog;
    wxTimer pollTimer;

    // Attached by the receive poll and the transfers.
    ReceiveBuffer receiveBuffer;
    ReplyParser replyParser;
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
    std::vector<uint16_t> data1;
    std::vector<uint16_t> data2;
    std::unique_ptr<DataFile> dataFile;
    std::vector<uint8_t> dataBuffer;
    std::unique_ptr<BinaryFile> binaryFile;
    StartDemo startDemoFrame;
    StopDemo stopDemoFrame;
    LoadFIReq loadFIFrame;
    LoadDataReq loadDataFrame;

private:
    wxDECLARE_EVENT_TABLE();
};
