// The Reflash Device page: board queries, bootloader switch, firmware file and its flashing.
#include <wx/notebook.h>
#include <wx/panel.h>

#include "app/control_ids.h"
#include "app/top_frame.h"
#include "pages/page_layout.h"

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

// Sends WhoAreYouReq: the reflash task's.
void TopFrame::OnDeviceIdRequest(wxCommandEvent&) {}

// Sends FirmwareReq: the reflash task's.
void TopFrame::OnFirmwareRequest(wxCommandEvent&) {}

// Sends CrcReq: the reflash task's.
void TopFrame::OnCrcRequest(wxCommandEvent&) {}

// Sends ReFlash with its guard word and closes the port: the reflash task's.
void TopFrame::OnReflashRequest(wxCommandEvent&) {}

// Announces the firmware's kind and version and measures the file: the reflash task's.
void TopFrame::OnFirmwarePicked(wxFileDirPickerEvent&) {}

// Writes the firmware into the board's flash: the flash task's.
void TopFrame::OnLoadFirmware(wxCommandEvent&) {}
