// The Reflash Device page: board queries, bootloader switch, firmware file and its flashing.
#include <stdexcept>

#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "core/protocol/reply_text.h"
#include "gui/top_frame.h"
#include "core/link/command_frame.h"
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

// Runs `exchange` on an open port, opening it first when needed. Any failure of the port (an
// open that fails, no port at all, a write that fails) is reported in reflashLog, closes the
// port and returns false: nothing more is sent, and the program goes on.
template <typename Exchange>
bool withPort(TopFrame& frame, Exchange exchange) {
    const char* lead = kPortNotReady;
    wxString detail;
    try {
        if (!frame.ioDevice->isOpen()) {
            frame.OpenPort();
            frame.SetStatusText("Device opened\n");
        }
        exchange();
        return true;
    } catch (const serial::SerialException& e) {
        lead = kPortStillNotReady;
        detail = e.what();
    } catch (const serial::Error& e) {
        detail = e.what();
    } catch (const std::invalid_argument& e) {
        detail = e.what();
    }
    frame.ClosePort();
    frame.reflashLog->AppendText(lead);
    frame.reflashLog->AppendText(detail + "\n");
    frame.SetStatusText("Port not ready\n");
    return false;
}

// A file the one-byte block count cannot announce is forgotten, so a Load finds no file
// rather than this one. True when refused.
bool refuseFirmwareSize(TopFrame& frame) {
    if (frame.binaryFile->sizeAllowed()) return false;
    frame.binaryFile->setPath({});
    frame.firmwarePicker->SetPath(wxString());
    frame.ShowErrorDialog("Error", "The binary File must hold 1 to 130560 bytes!");
    return true;
}

}  // namespace

void TopFrame::OnDeviceIdRequest(wxCommandEvent&) {
    if (withPort(*this, [&] { WhoAreYouReq().send(*ioDevice); }))
        SetStatusText("Device ID requested\n");
}

void TopFrame::OnFirmwareRequest(wxCommandEvent&) {
    if (withPort(*this, [&] { FirmwareReq().send(*ioDevice); }))
        SetStatusText("Firmware info requested");
}

void TopFrame::OnCrcRequest(wxCommandEvent&) {
    if (withPort(*this, [&] { CrcReq().send(*ioDevice); })) SetStatusText("Firmware CRC requested");
}

// The board answers nothing: it restarts into its bootloader, so the port is let go.
void TopFrame::OnReflashRequest(wxCommandEvent&) {
    ReFlash request;
    request.setGuardWord(msg::kReFlashGuardWord);
    if (!withPort(*this, [&] { request.send(*ioDevice); })) return;
    ClosePort();
    SetStatusText("ReFlash Requested");
}

void TopFrame::ShowReflashReply(uint8_t code, const uint8_t* payload, size_t length) {
    switch (code) {
    case msg::WhoAreYou: reflashLog->AppendText(reply_text::identity(payload, length)); break;
    case msg::FirmwareAck: reflashLog->AppendText(reply_text::firmware(payload, length)); break;
    case msg::CrcAck: reflashLog->AppendText(reply_text::crc(payload, length)); break;
    default: break;
    }
}

void TopFrame::OnFirmwarePicked(wxFileDirPickerEvent& event) {
    const wxString tmpStr = event.GetPath();
    binaryFile->setPath(filePath(tmpStr));
    for (const wxString& line : firmwareNameLines(tmpStr)) reflashLog->AppendText(line);
    if (binaryFile->measure() != 0) {
        ShowErrorDialog("Error", "Could not read the binary File!");
        return;
    }
    if (refuseFirmwareSize(*this)) return;
    flashGauge->SetRange(100);
    flashGauge->SetValue(0);
    SetStatusText("Selected: " + tmpStr);
}

void TopFrame::OnLoadFirmware(wxCommandEvent&) {
    if (binaryFile->path().empty()) {
        ShowErrorDialog("No file selected!", "Please select a binary file to load.");
        SetStatusText("No file selected!");
        return;
    }
    // The file may have changed since the pick. One that cannot be read now fails in flash,
    // before anything is sent.
    if (binaryFile->measure() == 0 && refuseFirmwareSize(*this)) return;
    flashGauge->SetValue(25);
    uint8_t failed = 1;
    if (!withPort(*this, [&] {
            flashGauge->SetValue(50);
            failed = binaryFile->flash(*ioDevice);
        })) {
        flashGauge->SetValue(0);
        return;
    }
    if (failed) {
        reflashLog->AppendText("File failed to load.\n");
        SetStatusText("File failed to load.");
        flashGauge->SetValue(0);
        return;
    }
    ClosePort();
    reflashLog->AppendText("File loaded into flash memory.\n");
    SetStatusText("Flash Loaded");
    flashGauge->SetValue(100);
}
