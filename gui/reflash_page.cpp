/*
 * Queries the board's identity, firmware version and CRC, and replaces its firmware from a binary
 * file. The query buttons send a request through the session, and ShowRequest shows only whether
 * it went out, not the board's answer. A pick stores and measures the file; Load reads it whole,
 * then runs the flash and a VERSION question on the worker. The worker leaves its findings in
 * afterFlash and checkCancelled, which ShowFlashCheck reads after a successful flash.
 */
#include "gui/reflash_page.h"

#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "core/protocol/firmware_check.h"
#include "core/protocol/reply_text.h"
#include "core/protocol/slow_link.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/file_path_wx.h"
#include "core/transfer/firmware_name.h"
#include "gui/control_ids.h"
#include "gui/log_window.h"
#include "gui/page_layout.h"

// clang-format off
wxBEGIN_EVENT_TABLE(ReflashPage, wxPanel)
    EVT_BUTTON(ID_DEVICE_ID, ReflashPage::OnDeviceIdRequest)
    EVT_BUTTON(ID_FIRMWARE_INFO, ReflashPage::OnFirmwareRequest)
    EVT_BUTTON(ID_FIRMWARE_CRC, ReflashPage::OnCrcRequest)
    EVT_BUTTON(ID_REFLASH, ReflashPage::OnReflashRequest)
    EVT_FILEPICKER_CHANGED(ID_FIRMWARE_PICKER, ReflashPage::OnFirmwarePicked)
    EVT_BUTTON(ID_LOAD_FIRMWARE, ReflashPage::OnLoadFirmware)
    EVT_BUTTON(ID_SAVE_REFLASH_LOG, ReflashPage::OnSaveLog)
    EVT_BUTTON(ID_CLEAR_REFLASH_LOG, ReflashPage::OnClearLog)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

const char* const kPortNotReady = "Port not ready. Please wait a moment and try again.\n";
const char* const kPortStillNotReady =
    "Port still not ready. Please wait a moment and try again.\n";

}  // namespace

ReflashPage::ReflashPage(wxNotebook* parent, PageHost& host)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      host_(host), binaryFile(std::make_unique<BinaryFile>()) {
    Build();
}

ReflashPage::~ReflashPage() = default;

void ReflashPage::Build() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row1, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    // The second row takes the spare height, so the log grows with the window while the controls
    // above keep theirs.
    top->Add(row2, 1, wxEXPAND | wxALL, 5);

    auto* deviceBox = new wxStaticBoxSizer(wxVERTICAL, this, "Device");
    deviceBox->Add(NewButton(deviceBox->GetStaticBox(), ID_DEVICE_ID, "ID", "Query attached device"),
                   0, wxALL, 5);
    row1->Add(deviceBox, 0, wxLEFT | wxRIGHT | wxTOP, 5);

    row1->Add(NewButtonPairBox(this, "Firmware",
                               {ID_FIRMWARE_INFO, "VERSION", "Query the Firmware version"},
                               {ID_FIRMWARE_CRC, "CRC", "Query the Firmware CRC"}),
              0, wxLEFT | wxRIGHT | wxTOP, 5);

    auto* flashBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Flash Device");
    wxWindow* flashParent = flashBox->GetStaticBox();
    flashBox->Add(NewButton(flashParent, ID_REFLASH, "RE-FLASH", "Start the flash loader"), 0,
                  wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    firmwarePicker = NewFilePicker(flashParent, ID_FIRMWARE_PICKER, "binary File!", "*.bin",
                                   "Select a binary file");
    flashGauge = NewGauge(flashParent, ID_FLASH_GAUGE);
    AddPickerColumn(column, firmwarePicker, flashGauge,
                    NewButton(flashParent, ID_LOAD_FIRMWARE, "Load", "Load the binary File"));
    flashBox->Add(column, 1, wxALL, 0);
    row1->Add(flashBox, 1, wxLEFT | wxRIGHT | wxTOP, 5);

    row1->Add(NewLogButtonsBox(this, ID_SAVE_REFLASH_LOG, ID_CLEAR_REFLASH_LOG), 0,
              wxLEFT | wxRIGHT | wxTOP, 5);

    reflashLog = NewLogWindow(this);
    row2->Add(reflashLog, 1, wxEXPAND | wxALL, 5);

    SetSizer(top);
}

// BoundLog runs after each append, so new text for this log should come through here instead of
// going straight to the control.
void ReflashPage::AppendLog(const wxString& text) {
    reflashLog->AppendText(text);
    BoundLog(reflashLog, logBound);
}

void ReflashPage::OnClearLog(wxCommandEvent&) { ClearLog(reflashLog, host_); }
void ReflashPage::OnSaveLog(wxCommandEvent&) { SaveLog(this, reflashLog, logPath, host_); }

// Returns false and shows nothing unless the outcome is a port failure, so callers can use it as a
// test. AlreadyOpen picks the "still not ready" wording, and the outcome's own text follows on the
// next line.
bool ReflashPage::ShowPortFailure(const Outcome& outcome) {
    if (!outcome.portFailed()) return false;
    AppendLog(outcome.fault == PortFault::AlreadyOpen ? kPortStillNotReady : kPortNotReady);
    AppendLog(wxString(outcome.text) + "\n");
    host_.Status("Port not ready\n");
    return true;
}

// FollowPort comes first because the request may have opened the port or let it go, and the poll
// timer must match that for an answer to be read. The last status written stays: a port that opens
// and then fails ends at "Port not ready".
void ReflashPage::ShowRequest(const Outcome& outcome, const char* status) {
    host_.FollowPort();
    if (outcome.opened) host_.Status("Device opened\n");
    // A short write goes unnoticed: the board's answer, or none, tells.
    if (!ShowPortFailure(outcome)) host_.Status(status);
}

// A file the one-byte block count cannot announce is forgotten, so a Load finds no file
// rather than this one.
bool ReflashPage::RefuseFirmwareSize() {
    if (binaryFile->sizeAllowed()) return false;
    binaryFile->setPath({});
    // The picker is cleared along with the path, so the page does not show a file it no longer
    // holds.
    firmwarePicker->SetPath(wxString());
    host_.ShowErrorDialog("Error", "The binary File must hold 1 to 130560 bytes!");
    return true;
}

void ReflashPage::OnDeviceIdRequest(wxCommandEvent&) {
    if (host_.Busy()) return;
    ShowRequest(host_.Session().requestIdentity(), "Device ID requested\n");
}

void ReflashPage::OnFirmwareRequest(wxCommandEvent&) {
    if (host_.Busy()) return;
    ShowRequest(host_.Session().requestFirmware(), "Firmware info requested");
}

void ReflashPage::OnCrcRequest(wxCommandEvent&) {
    if (host_.Busy()) return;
    ShowRequest(host_.Session().requestCrc(), "Firmware CRC requested");
}

// The board answers nothing: it restarts into its bootloader, and the session lets the port go.
void ReflashPage::OnReflashRequest(wxCommandEvent&) {
    if (host_.Busy()) return;
    ShowRequest(host_.Session().reFlash(), "ReFlash Requested");
}

// The path is stored and the name's lines are logged before the file is measured. A file that
// cannot be measured keeps its path, so a later Load tries it again; one refused for its size
// loses it.
void ReflashPage::OnFirmwarePicked(wxFileDirPickerEvent& event) {
    if (host_.BusyWith(TransferKind::Flash)) return;
    const std::optional<wxString> path = host_.TakePick(firmwarePicker, event.GetPath());
    if (!path) return;
    const wxString tmpStr = *path;
    binaryFile->setPath(filePath(tmpStr));
    for (const wxString& line : firmwareNameLines(tmpStr)) AppendLog(line);
    if (binaryFile->measure() != 0) {
        host_.ShowErrorDialog("Error", "Could not read the binary File!");
        return;
    }
    if (RefuseFirmwareSize()) return;
    flashGauge->SetRange(100);
    flashGauge->SetValue(0);
    host_.Status("Selected: " + tmpStr);
}

// A press during a flash cancels it. Otherwise the read decides: success goes straight to the
// worker, and a failed read of a measurable file whose size is refused stops here with the size
// box. Any other failed read still starts the transfer, where flash reports it.
void ReflashPage::OnLoadFirmware(wxCommandEvent&) {
    if (host_.CancelOrBusy(TransferKind::Flash)) return;
    if (binaryFile->path().empty()) {
        host_.ShowErrorDialog("No file selected!", "Please select a binary file to load.");
        host_.Status("No file selected!");
        return;
    }
    // Read whole now, once: the file may have changed since the pick, and what the board
    // receives must not change during the flash. One that cannot be read (a pipe put in its
    // place, say) fails in flash, before anything is sent.
    if (binaryFile->read() != 0 && binaryFile->measure() == 0 && RefuseFirmwareSize()) return;
    flashGauge->SetValue(0);
    host_.RunTransfer(TransferKind::Flash, [this](const TransferHooks& hooks) {
        // Cleared on each run, so a failed flash cannot leave an earlier run's answer to be taken
        // for this one's.
        afterFlash.reset();
        const Outcome flashed = host_.Session().flash(*binaryFile, hooks);
        // The board restarts into what it now holds; asked here, on the worker.
        if (flashed.ok()) afterFlash = askVersionAfterRestart(host_.Session(), hooks.cancel);
        // Taken after the VERSION question, so that an empty afterFlash can be read as cancelled
        // or as unanswered. The returned outcome is the flash's alone: a missing answer does not
        // turn a finished flash into a failed one.
        checkCancelled = hooks.cancelled();
        return flashed;
    });
}

wxString ReflashPage::FirmwarePath() const { return fileText(binaryFile->path()); }

wxWindow* ReflashPage::LoadButton() { return FindWindow(ID_LOAD_FIRMWARE); }

void ReflashPage::ShowCancelled(const wxString& text) { AppendLog(text + "\n"); }

void ReflashPage::ShowTransferEnd(const Outcome& outcome) {
    host_.FollowPort();
    if (outcome.opened) host_.Status("Device opened\n");
    // Handled apart so the log gives the port's own reason instead of the general load failure.
    if (outcome.kind == Outcome::Kind::OpenFailed) {
        ShowPortFailure(outcome);
        flashGauge->SetValue(0);
        return;
    }
    // A port failure during the download reads as any other failed download.
    if (!outcome.ok()) {
        AppendLog("File failed to load.\n");
        host_.Status("File failed to load.");
        flashGauge->SetValue(0);
        return;
    }
    AppendLog("File loaded into flash memory.\n");
    host_.Status("Flash Loaded");
    flashGauge->SetValue(100);
    AppendLog(wxString::FromUTF8(slowLinkText(outcome.figures)));
    ShowFlashCheck();
}

// Sorts by what the worker left. No answer after a cancel is only logged; no answer without one
// raises the box; an answer is compared with the file's name even if a cancel came late.
void ReflashPage::ShowFlashCheck() {
    // Still the flashed file, since OnFirmwarePicked refuses picks while the flash runs.
    const wxString file = FirmwarePath();
    if (!afterFlash && checkCancelled) {
        AppendLog("The check of the flashed version was cancelled.\n");
        return;
    }
    if (!afterFlash) {
        const wxString text = "The board did not answer VERSION after the flash.";
        AppendLog(text + "\n");
        host_.Status(text);
        host_.ShowErrorDialog("Flash not confirmed", text + "\n\nCheck the board and its port.");
        return;
    }
    const wxString runs = reply_text::forReply(*afterFlash);
    AppendLog(runs);
    // Done before the comparison, so the frame learns the running version whether or not the name
    // agrees.
    host_.NoteFirmware(*afterFlash);
    switch (matchAgainstName(*afterFlash, file)) {
    case NameMatch::Matches:
        AppendLog("The board runs the version the file's name announces.\n");
        return;
    case NameMatch::NothingAnnounced:
        AppendLog("The file's name announces no version to compare with.\n");
        return;
    // Leaves the switch for the mismatch report below; the other two cases return.
    case NameMatch::Differs: break;
    }
    const wxString text = "The board does not run the version the file's name announces.";
    AppendLog(text + "\n");
    host_.Status(text);
    host_.ShowErrorDialog("Flash not confirmed", text + "\n\nThe board answers: " + runs +
                                                     "The file: " + file);
}
