/*
 * Turns the page's controls into calls on the board session and shows what comes back. Edits land
 * in settings shared with the frame; Start takes a copy, sends it and sets the receive log and
 * link view going. A picked image is read at once, then loaded by a transfer the host runs, whose
 * outcome sets fiLoaded_, which Start requires. Log text gathers in pendingLog until a tick shows
 * it, or is shown at once when no tick will come. Build has to run before the handlers, since it
 * creates the controls and ports_ they use.
 */
#include "gui/configuration_page.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "core/demo/numeric_settings.h"
#include "core/demo/setting_names.h"
#include "core/protocol/reply_text.h"
#include "core/protocol/slow_link.h"
#include "core/transfer/file_path_wx.h"
#include "core/transfer/function_image.h"
#include "gui/control_ids.h"
#include "gui/link_view.h"
#include "gui/log_window.h"
#include "gui/page_layout.h"
#include "gui/port_follower.h"

// clang-format off
wxBEGIN_EVENT_TABLE(ConfigurationPage, wxPanel)
    EVT_TEXT_ENTER(ID_HEADER_LENGTH, ConfigurationPage::OnHeaderLengthEntered)
    EVT_TEXT_ENTER(ID_DATA_LENGTH, ConfigurationPage::OnDataLengthEntered)
    EVT_TEXT_ENTER(ID_FRAMES, ConfigurationPage::OnFrameCountEntered)
    EVT_CHOICE(ID_FRAME_TYPE, ConfigurationPage::OnFrameTypeChosen)
    EVT_CHOICE(ID_MODE, ConfigurationPage::OnModeChosen)
    EVT_CHOICE(ID_BAUD, ConfigurationPage::OnBaudChosen)
    EVT_CHOICE(ID_FREQUENCY, ConfigurationPage::OnFrequencyChosen)
    EVT_CHOICE(ID_DEVICE, ConfigurationPage::OnDeviceChosen)
    EVT_CHECKBOX(ID_SCRAMBLE, ConfigurationPage::OnScrambleToggled)
    EVT_FILEPICKER_CHANGED(ID_FI_PICKER, ConfigurationPage::OnFunctionImagePicked)
    EVT_BUTTON(ID_LOAD_FI, ConfigurationPage::OnLoadFunctionImage)
    EVT_BUTTON(ID_START, ConfigurationPage::OnStart)
    EVT_BUTTON(ID_STOP, ConfigurationPage::OnStop)
    EVT_BUTTON(ID_SAVE_CONFIG_LOG, ConfigurationPage::OnSaveLog)
    EVT_BUTTON(ID_CLEAR_CONFIG_LOG, ConfigurationPage::OnClearLog)
wxEND_EVENT_TABLE()
// clang-format on

ConfigurationPage::ConfigurationPage(wxNotebook* parent, PageHost& host,
                                     DemoSettingsInput& settings)
    : wxPanel(parent), host_(host), settings_(settings),
      functionImage(std::make_unique<FunctionImage>()),
      linkView(std::make_unique<LinkView>([this](const wxString& line) { AppendLog(line); })) {
    Build();
}

// Defined here rather than in the header because the unique_ptr members point to types the header
// only declares; destroying them needs the full definitions included above.
ConfigurationPage::~ConfigurationPage() {
    rxLog.close();  // what a close reports no longer has a window to go to
}

bool ConfigurationPage::HasPorts() const { return ports_->Choices().present() > 0; }

void ConfigurationPage::LookAtPorts() { ports_->Look(); }

void ConfigurationPage::Build() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    auto* row3 = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row1, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    top->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    top->Add(row3, 1, wxEXPAND | wxALL, 5);
    SetSizer(top);

    // The settings keep the index of the chosen entry, not its text, so the order of kModeNames
    // decides what a mode number means. The same holds for the frame type, baud and frequency
    // lists. The mode 0 given here goes with EnableControlsForMode(0) at the end of Build: change
    // both together.
    modeChoice = AddSettingBox(this, row1, "Mode", [&](wxWindow* box) {
        return NewChoice(box, ID_MODE, namesOf(kModeNames), 0, "Select the Tx | Rx mode");
    });
    // The text member goes in twice, as a value and as an address: the address lets the field's
    // validator write back to it. The handlers below read the member, not the control, when they
    // word their status.
    headerLengthField = AddSettingBox(this, row1, "Header", [&](wxWindow* box) {
        return NewNumberField(box, ID_HEADER_LENGTH, headerLengthText, &headerLengthText,
                              "Enter the header length in bytes");
    });
    dataLengthField = AddSettingBox(this, row1, "Data", [&](wxWindow* box) {
        return NewNumberField(box, ID_DATA_LENGTH, dataLengthText, &dataLengthText,
                              "Enter the data length in bytes");
    });
    framesField = AddSettingBox(this, row1, "Frames", [&](wxWindow* box) {
        return NewNumberField(box, ID_FRAMES, framesText, &framesText,
                              "Enter the number of frames to Tx | Rx");
    });
    frameTypeChoice = AddSettingBox(this, row1, "Frame Type", [&](wxWindow* box) {
        return NewChoice(box, ID_FRAME_TYPE, namesOf(kFrameTypeNames), 1,
                         "Select the frame type");
    });
    baudChoice = AddSettingBox(this, row1, "Baud", [&](wxWindow* box) {
        return NewChoice(box, ID_BAUD, namesOf(kBaudNames), 0, "Select the baud rate");
    });
    frequencyChoice = AddSettingBox(this, row1, "Freq.", [&](wxWindow* box) {
        return NewChoice(box, ID_FREQUENCY, namesOf(kFrequencyNames), 4,
                         "Select the Tx | Rx frequency");
    });

    // Device: the ports as they come and go; the first found at start-up is the port to open
    // later. Wide enough to read what each port is.
    auto* deviceBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Device");
    deviceChoice = new wxChoice(deviceBox->GetStaticBox(), ID_DEVICE, wxDefaultPosition,
                                wxSize(FromDIP(360), -1));
    ports_ = std::make_unique<PortFollower>(deviceChoice, host_,
                                            [this](const wxString& text) { AppendLog(text); });
    // No port at start-up gives a null entry: nothing is selected and the session is given no port
    // here. Otherwise entry 0 is picked, which agrees with the initial lastGoodPort of 0, though
    // that port has not been opened yet.
    if (const PortEntry* first = ports_->EntryAt(0)) {
        deviceChoice->SetSelection(0);
        ports_->ShowPicked();
        host_.Session().setPort(first->port);
    }
    deviceBox->Add(deviceChoice, 0, wxEXPAND | wxALL, 5);

    scrambleBox = new wxCheckBox(this, ID_SCRAMBLE, "Scramble", wxDefaultPosition,
                                 wxDefaultSize, wxCHK_2STATE);
    // Build writes no radio settings; CollectSettings later copies what the controls show. The
    // values set up here are therefore the ones a first Start sends if the user changes nothing.
    scrambleBox->SetValue(true);
    scrambleBox->SetToolTip("Turn data scrambling On | Off");
    auto* scrambleLine = new wxBoxSizer(wxHORIZONTAL);
    scrambleLine->Add(scrambleBox, 0, wxALIGN_CENTER | wxTOP, 10);
    auto* deviceColumn = new wxBoxSizer(wxVERTICAL);
    deviceColumn->Add(deviceBox, 0, 0, 0);
    deviceColumn->Add(scrambleLine, 0, 0, 0);
    row2->Add(deviceColumn, 0, wxLEFT | wxRIGHT | wxTOP, 5);

    auto* fiBox = new wxStaticBoxSizer(wxVERTICAL, this, "Function Image");
    wxWindow* fiParent = fiBox->GetStaticBox();
    fiPicker = NewFilePicker(fiParent, ID_FI_PICKER, "Function Image!", "*.h",
                             "Select a Function Image");
    fiGauge = NewGauge(fiParent, ID_GAUGE);
    AddPickerColumn(fiBox, fiPicker, fiGauge,
                    NewButton(fiParent, ID_LOAD_FI, "Load", "Load the Function Image"));
    row2->Add(fiBox, 1, wxLEFT | wxRIGHT | wxTOP, 5);

    row2->Add(NewButtonPairBox(this, "Demo", {ID_START, "Start", "Start the demonstration"},
                               {ID_STOP, "Stop", "Stop the demonstration"}),
              0, wxLEFT | wxRIGHT | wxTOP, 5);
    row2->Add(NewLogButtonsBox(this, ID_SAVE_CONFIG_LOG, ID_CLEAR_CONFIG_LOG), 0,
              wxLEFT | wxRIGHT | wxTOP, 5);

    configLog = NewLogWindow(this);
    // Proportion 1 gives the log window the spare width of the row; the link view beside it has 0
    // and keeps its own size.
    row3->Add(configLog, 1, wxEXPAND | wxALL, 5);
    row3->Add(linkView->Build(this), 0, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 5);

    // The initial mode is RX RTCM.
    EnableControlsForMode(0);
}

// ---- settings: none is sent when it changes; Start gathers them all ----

void ConfigurationPage::NormalizeHeaderLength() {
    // The cast keeps the low 8 bits, so kHeaderLengthLimits must stay within 255: a value of 300
    // let through would be stored as 44. The two fields below are cast to 16 bits and have room up
    // to 65535.
    settings_.headerLength =
        uint8_t(normalizeField(headerLengthField, headerLengthText, kHeaderLengthLimits));
}

void ConfigurationPage::NormalizeDataLength() {
    settings_.dataLength =
        uint16_t(normalizeField(dataLengthField, dataLengthText, kDataLengthLimits));
}

void ConfigurationPage::NormalizeFrameCount() {
    settings_.frameCount = uint16_t(normalizeField(framesField, framesText, kFrameCountLimits));
}

// Device, mode, baud and frequency are not touched, so they stay usable in all modes. A disabled
// control keeps its value, and CollectSettings still copies it.
void ConfigurationPage::EnableControlsForMode(int mode) {
    const ModeControls on = controlsForMode(mode);
    headerLengthField->Enable(on.header);
    dataLengthField->Enable(on.data);
    framesField->Enable(on.frames);
    frameTypeChoice->Enable(on.frameType);
    scrambleBox->Enable(on.scramble);
}

// The number fields report only on Enter. A length typed and left without Enter reaches the
// settings here, so the three normalising calls cannot be dropped in favour of the handlers below.
void ConfigurationPage::CollectSettings() {
    NormalizeHeaderLength();
    NormalizeDataLength();
    NormalizeFrameCount();
    // Start reads the controls themselves, not the remembered selections.
    settings_.frameType = frameTypeChoice->GetSelection();
    settings_.mode = modeChoice->GetSelection();
    settings_.baud = baudChoice->GetSelection();
    settings_.frequency = frequencyChoice->GetSelection();
    settings_.scrambler = scrambleBox->GetValue();
}

// Normalises first, so the status names the text as it stands after the limits were applied, not
// as it was typed.
void ConfigurationPage::OnHeaderLengthEntered(wxCommandEvent&) {
    NormalizeHeaderLength();
    host_.Status("Set header length to " + headerLengthText + " bytes.");
}

void ConfigurationPage::OnDataLengthEntered(wxCommandEvent&) {
    NormalizeDataLength();
    host_.Status("Set data length to " + dataLengthText + " bytes.");
}

void ConfigurationPage::OnFrameCountEntered(wxCommandEvent&) {
    NormalizeFrameCount();
    host_.Status("Set number of frames to " + framesText);
}

void ConfigurationPage::OnFrameTypeChosen(wxCommandEvent&) {
    settings_.frameType = frameTypeChoice->GetSelection();
    host_.Status("Selected frame " + frameTypeChoice->GetStringSelection());
}

void ConfigurationPage::OnModeChosen(wxCommandEvent&) {
    settings_.mode = modeChoice->GetSelection();
    // Picking a mode changes which fields apply; without this call the fields of the previous mode
    // would stay enabled.
    EnableControlsForMode(settings_.mode);
    host_.Status("Selected mode " + modeChoice->GetStringSelection());
}

void ConfigurationPage::OnBaudChosen(wxCommandEvent&) {
    settings_.baud = baudChoice->GetSelection();
    host_.Status("Selected baud rate " + baudChoice->GetStringSelection());
}

void ConfigurationPage::OnFrequencyChosen(wxCommandEvent&) {
    settings_.frequency = frequencyChoice->GetSelection();
    host_.Status("Selected frequency " + frequencyChoice->GetStringSelection());
}

void ConfigurationPage::OnScrambleToggled(wxCommandEvent&) {
    settings_.scrambler = scrambleBox->GetValue();
    host_.Status(settings_.scrambler ? "Scrambler On" : "Scrambler Off");
}

// ---- device, Function Image, Start and Stop ----

void ConfigurationPage::OnDeviceChosen(wxCommandEvent&) {
    if (host_.Busy()) {
        // The control already shows the new pick when the event arrives, so refusing it means
        // putting the old entry back. SetSelection raises no event, so this does not call the
        // handler again.
        deviceChoice->SetSelection(lastGoodPort);
        return;
    }
    const int picked = deviceChoice->GetSelection();
    const PortEntry* entry = ports_->EntryAt(picked);
    if (entry == nullptr) return;
    host_.Status("Selected device " + wxString::FromUTF8(entry->label()));
    BoardSession& session = host_.Session();
    const Outcome opened = session.selectPort(entry->port);
    if (!opened.ok()) {
        // Back to the last port that opened; it stays closed until something needs it.
        deviceChoice->SetSelection(lastGoodPort);
        if (const PortEntry* good = ports_->EntryAt(lastGoodPort)) session.setPort(good->port);
        ports_->ShowPicked();
    }
    // The selection and the session's port are already back in step before the failure is shown.
    // lastGoodPort moves only when there was no failure to show, so it remains the entry to fall
    // back to at the next failed pick.
    if (!host_.ShowRequestFailure(opened)) {
        lastGoodPort = picked;
        ports_->Opened(picked);
    }
}

void ConfigurationPage::OnFunctionImagePicked(wxFileDirPickerEvent& event) {
    // A running load works on this same FunctionImage object from the worker, so its path and
    // content must not be replaced until it ends. Transfers of other kinds do not use it and do
    // not block a pick.
    if (host_.BusyWith(TransferKind::FunctionImage)) return;
    const std::optional<wxString> path = host_.TakePick(fiPicker, event.GetPath());
    if (!path) return;
    // A new pick cancels the loaded state before the file is even read. Picking the same file
    // again therefore also calls for a new Load before Start.
    functionImage->setPath(filePath(*path));
    fiGauge->SetValue(0);
    fiLoaded_ = false;
    fiGauge->SetRange(100);
    if (functionImage->readAll() != 0) {
        // Forgotten, so Load and Start refuse it as they refuse no image at all.
        functionImage->setPath({});
        host_.ShowErrorDialog("Error", "Could not read the Function Image!");
        return;
    }
    host_.Status("FI Selected: " + *path);
}

void ConfigurationPage::OnLoadFunctionImage(wxCommandEvent&) {
    // True means the press was dealt with as a cancel or refused because of another transfer, so
    // no second load may begin.
    if (host_.CancelOrBusy(TransferKind::FunctionImage)) return;
    // An empty path stands for both no pick and a pick that could not be read, because
    // OnFunctionImagePicked clears the path after a failed read.
    if (!host_.MayLoad(!functionImage->path().empty(), "No Funciton Image selected!",
                       "Please select a Function Image.", "the Function Image"))
        return;
    // 25 and 50 are fixed marks for the steps before the transfer, not measured progress.
    fiGauge->SetValue(25);
    host_.Status("Loading Function Image... ");
    fiGauge->SetValue(50);
    if (!host_.OpenForLoad(fiGauge)) return;
    // The function runs on the worker, so it uses the session and the image but touches no
    // control. It captures this and refers to functionImage, so both must outlive the transfer.
    // Its Outcome comes back through ShowTransferEnd.
    host_.RunTransfer(TransferKind::FunctionImage, [this](const TransferHooks& hooks) {
        return host_.Session().loadFunctionImage(*functionImage, hooks);
    });
    // Shown once the transfer has been handed over; it says nothing about how the load went.
    host_.Status("Send message... ");
}

wxWindow* ConfigurationPage::LoadButton() { return FindWindow(ID_LOAD_FI); }

void ConfigurationPage::ShowLoadStarted() { AppendLog("Function Image loading started...\n"); }

void ConfigurationPage::ShowCancelled(const wxString& text) {
    AppendLog(text + "\n");
    // Whatever the board had before, it now holds part of a load.
    fiLoaded_ = false;
}

// Sorts the end of a load into three cases: the request failed to go out, the load failed later,
// or the image is on the board. fiLoaded_ is set before the cases part, so a failed load also
// withdraws the success of an earlier one.
void ConfigurationPage::ShowTransferEnd(const Outcome& outcome) {
    host_.FollowPort();
    fiLoaded_ = outcome.ok();
    // A request that did not go out is said as every request's failure is.
    if (outcome.step == Step::LoadFIReq && host_.ShowRequestFailure(outcome)) {
        fiGauge->SetValue(0);
        return;
    }
    // Also reached when the request step failed but ShowRequestFailure had nothing to show, so
    // that no failure goes on to the success lines below.
    if (!outcome.ok()) {
        host_.ShowLoadFailure("Failed to load the Function Image!\n", fiGauge);
        return;
    }
    AppendLog("Loaded FI\n");
    fiGauge->SetValue(75);
    // Product code and version come from the image object that was loaded, not from the outcome.
    AppendLog(
        reply_text::productCodeLines(functionImage->productCode(), functionImage->fiVersion()));
    fiGauge->SetValue(90);
    host_.Status("Function Image loaded");
    fiGauge->SetValue(100);
    AppendLog(wxString::FromUTF8(slowLinkText(outcome.figures)));
}

void ConfigurationPage::OnStart(wxCommandEvent&) {
    if (host_.Busy()) return;
    // Asked before fiLoaded_, so a user without a file is told to select one and a user with an
    // unloaded file is told to load it.
    if (functionImage->path().empty()) {
        host_.ShowErrorDialog("No Function Image selected!", "Select a Function Image file.");
        host_.Status("Select a Function Image");
        return;
    }
    if (!fiLoaded_) {
        host_.ShowErrorDialog("No Function Image loaded!", "Load a Function Image to continue.");
        host_.Status("Load the Function Image");
        return;
    }
    // A copy, used both for the request and for the link view below, so the run is counted against
    // the values that were sent even if the shared settings change meanwhile.
    const DemoSettingsInput in = host_.CollectDemoSettings();
    const Outcome sent = host_.Session().startDemo(buildDemoSettings(in));
    // Said before the failure check, because the port may have opened even though the request then
    // failed.
    if (sent.opened) host_.Status("Device opened\n");
    if (host_.ShowRequestFailure(sent)) return;
    // Both failure returns come before the log file and link view are touched, so a Start that
    // fails leaves an earlier run's file and figures as they were.
    if (sent.kind == Outcome::Kind::ShortWrite) {
        host_.Status("Port error");
        return;
    }
    // A transmit run does not reopen rx_log.txt, so what the last receive run wrote stays.
    if (isReceiveMode(in.mode)) OpenRxLog();
    // A run still counting ends where the next one starts; a receive run counts anew.
    linkView->Finish();
    if (isReceiveMode(in.mode))
        linkView->Start(receiveKindOfMode(in.mode), in.dataLength, in.frameCount);
    host_.Status("Demonstration started");
}

void ConfigurationPage::OnStop(wxCommandEvent&) {
    if (host_.Busy()) return;
    // The count ends before the request goes out, so it is closed even if the stop then fails.
    linkView->Finish();
    const Outcome sent = host_.Session().stopDemo();
    if (host_.ShowRequestFailure(sent)) return;
    host_.Status(sent.ok() ? "Demonstration stopped" : "Port error");
}

// ---- the log window and the receive log file ----

void ConfigurationPage::OnClearLog(wxCommandEvent&) {
    FlushLog();  // what was gathered came before the Clear
    ClearLog(configLog, host_);
}

void ConfigurationPage::OnSaveLog(wxCommandEvent&) {
    // The flush is passed as a function, so SaveLog can bring the window up to date itself before
    // it reads the text.
    SaveLog(this, configLog, logPath, host_, [this] { FlushLog(); });
}

// Text joins pendingLog even when it is to be shown at once. Lines still waiting from before the
// port closed thus come out ahead of the new one.
void ConfigurationPage::AppendLog(const wxString& text) {
    pendingLog += text;
    if (!host_.TickWillCome()) FlushLog();
}

void ConfigurationPage::FlushLog() {
    if (pendingLog.empty()) return;
    // Timed from the last text shown, so a line after a quiet spell shows at the next tick.
    logShown = std::chrono::steady_clock::now();
    // The bound is applied after the append, so the new text counts towards it: past 1,000,000
    // characters the log is cut back towards 500,000.
    configLog->AppendText(pendingLog);
    pendingLog.clear();
    BoundLog(configLog, logBound);
}

// With logFlush at 1000 ms and text last shown at 0 ms, a line added at 400 ms waits for the first
// tick at 1000 ms or later; one added at 5200 ms shows at the next tick.
void ConfigurationPage::FlushLogIfDue(std::chrono::steady_clock::time_point now) {
    if (now - logShown >= logFlush) FlushLog();
}

void ConfigurationPage::OpenRxLog() {
    // Named whole, so a later pick that moves the working folder does not move the file; a
    // failed write of the last run is forgotten with it.
    std::error_code unknown;
    // The error_code form does not throw. If the working folder cannot be resolved, the bare
    // relative name is used instead.
    const std::filesystem::path path = std::filesystem::absolute("rx_log.txt", unknown);
    if (!rxLog.open(unknown ? std::filesystem::path("rx_log.txt") : path).ok)
        host_.ShowErrorDialog("Log File Not Opened.", "Log File Not Opened.");
}

void ConfigurationPage::ShowRxData(const wxString& line, const std::vector<uint8_t>& payload) {
    AppendLog(linkView->Shown(line));
    // Counted before the file is looked at, so the figures stay complete when the log is closed or
    // has failed.
    linkView->OnReply(payload);
    // Not open (no receive run yet, or it could not be opened): the line is only shown.
    // Once a write failed the file stays failed until the next run opens it afresh, so the
    // box comes once a run; the run goes on in the log window.
    if (!rxLog.isOpen() || rxLog.failed()) return;
    // The file gets the line as it came in, not the form linkView->Shown made for the window.
    // ToAscii puts a substitute for characters outside ASCII, and the explicit length keeps a zero
    // character from cutting the line short.
    const wxScopedCharBuffer bytes = line.ToAscii();
    const FileResult written = rxLog.write(std::string(bytes.data(), bytes.length()));
    if (written.ok) return;
    host_.Status("Could not write rx_log.txt");
    // After this tick: a modal box here would hold the poll.
    const wxString text = wxString::Format("Could not write %s: %s",
                                           wxString(rxLog.path().wstring()),
                                           wxString(written.reason));
    // The text is built now and captured by value, because the write result is gone by the time
    // the call runs.
    CallAfter([this, text] { host_.ShowErrorDialog("Error", text); });
}
