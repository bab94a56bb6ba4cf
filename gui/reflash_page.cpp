// The Reflash Device page: board queries, bootloader switch, firmware file and its flashing.
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "core/protocol/reply_text.h"
#include "gui/top_frame.h"
#include "gui/page_layout.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/file_path_wx.h"
#include "core/transfer/firmware_name.h"

wxPanel* TopFrame::BuildReflashPage(wxNotebook* parent) {
    auto* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row1, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    top->Add(row2, 1, wxEXPAND | wxALL, 5);

    auto* deviceBox = new wxStaticBoxSizer(wxVERTICAL, panel, "Device");
    deviceBox->Add(NewButton(deviceBox->GetStaticBox(), ID_DEVICE_ID, "ID", "Query attached device"),
                   0, wxALL, 5);
    row1->Add(deviceBox, 0, wxLEFT | wxRIGHT | wxTOP, 5);

    row1->Add(NewButtonPairBox(panel, "Firmware",
                               {ID_FIRMWARE_INFO, "VERSION", "Query the Firmware version"},
                               {ID_FIRMWARE_CRC, "CRC", "Query the Firmware CRC"}),
              0, wxLEFT | wxRIGHT | wxTOP, 5);

    auto* flashBox = new wxStaticBoxSizer(wxHORIZONTAL, panel, "Flash Device");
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

    row1->Add(NewLogButtonsBox(panel, ID_SAVE_REFLASH_LOG, ID_CLEAR_REFLASH_LOG), 0,
              wxLEFT | wxRIGHT | wxTOP, 5);

    reflashLog = NewLogWindow(panel);
    row2->Add(reflashLog, 1, wxEXPAND | wxALL, 5);

    panel->SetSizer(top);
    Centre(wxBOTH);
    return panel;
}

namespace {

const char* const kPortNotReady = "Port not ready. Please wait a moment and try again.\n";
const char* const kPortStillNotReady =
    "Port still not ready. Please wait a moment and try again.\n";

}  // namespace

bool TopFrame::ShowReflashPortFailure(const Outcome& outcome) {
    if (!outcome.portFailed()) return false;
    AppendReflashLog(outcome.fault == PortFault::AlreadyOpen ? kPortStillNotReady
                                                                   : kPortNotReady);
    AppendReflashLog(wxString(outcome.text) + "\n");
    SetStatusText("Port not ready\n");
    return true;
}

void TopFrame::ShowReflashRequest(const Outcome& outcome, const char* status) {
    FollowPort();
    if (outcome.opened) SetStatusText("Device opened\n");
    // A short write goes unnoticed: the board's answer, or none, tells.
    if (!ShowReflashPortFailure(outcome)) SetStatusText(status);
}

// A file the one-byte block count cannot announce is forgotten, so a Load finds no file
// rather than this one.
bool TopFrame::RefuseFirmwareSize() {
    if (binaryFile->sizeAllowed()) return false;
    binaryFile->setPath({});
    firmwarePicker->SetPath(wxString());
    ShowErrorDialog("Error", "The binary File must hold 1 to 130560 bytes!");
    return true;
}

void TopFrame::OnDeviceIdRequest(wxCommandEvent&) {
    if (Busy()) return;
    ShowReflashRequest(session.requestIdentity(), "Device ID requested\n");
}

void TopFrame::OnFirmwareRequest(wxCommandEvent&) {
    if (Busy()) return;
    ShowReflashRequest(session.requestFirmware(), "Firmware info requested");
}

void TopFrame::OnCrcRequest(wxCommandEvent&) {
    if (Busy()) return;
    ShowReflashRequest(session.requestCrc(), "Firmware CRC requested");
}

// The board answers nothing: it restarts into its bootloader, and the session lets the port go.
void TopFrame::OnReflashRequest(wxCommandEvent&) {
    if (Busy()) return;
    ShowReflashRequest(session.reFlash(), "ReFlash Requested");
}

void TopFrame::OnFirmwarePicked(wxFileDirPickerEvent& event) {
    if (BusyWith(TransferKind::Flash)) return;
    const std::optional<wxString> path = TakePick(firmwarePicker, event.GetPath());
    if (!path) return;
    const wxString tmpStr = *path;
    binaryFile->setPath(filePath(tmpStr));
    for (const wxString& line : firmwareNameLines(tmpStr)) AppendReflashLog(line);
    if (binaryFile->measure() != 0) {
        ShowErrorDialog("Error", "Could not read the binary File!");
        return;
    }
    if (RefuseFirmwareSize()) return;
    flashGauge->SetRange(100);
    flashGauge->SetValue(0);
    SetStatusText("Selected: " + tmpStr);
}

void TopFrame::OnLoadFirmware(wxCommandEvent&) {
    if (CancelOrBusy(TransferKind::Flash)) return;
    if (binaryFile->path().empty()) {
        ShowErrorDialog("No file selected!", "Please select a binary file to load.");
        SetStatusText("No file selected!");
        return;
    }
    // Read whole now, once: the file may have changed since the pick, and what the board
    // receives must not change during the flash. One that cannot be read (a pipe put in its
    // place, say) fails in flash, before anything is sent.
    if (binaryFile->read() != 0 && binaryFile->measure() == 0 && RefuseFirmwareSize()) return;
    flashGauge->SetValue(0);
    RunTransfer(TransferKind::Flash, [this](const TransferHooks& hooks) {
        return session.flash(*binaryFile, hooks);
    });
}

void TopFrame::ShowFlash(const Outcome& outcome) {
    FollowPort();
    if (outcome.opened) SetStatusText("Device opened\n");
    if (outcome.kind == Outcome::Kind::OpenFailed) {
        ShowReflashPortFailure(outcome);
        flashGauge->SetValue(0);
        return;
    }
    // A port failure during the download reads as any other failed download.
    if (!outcome.ok()) {
        AppendReflashLog("File failed to load.\n");
        SetStatusText("File failed to load.");
        flashGauge->SetValue(0);
        return;
    }
    AppendReflashLog("File loaded into flash memory.\n");
    SetStatusText("Flash Loaded");
    flashGauge->SetValue(100);
}
