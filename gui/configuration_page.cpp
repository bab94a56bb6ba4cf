// The Configuration page: device, radio settings, Function Image, Start/Stop and the log.
#include <algorithm>

#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "gui/page_layout.h"

wxPanel* TopFrame::BuildConfigurationPage(wxNotebook* parent) {
    auto* panel = new wxPanel(parent);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    auto* row3 = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row1, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    top->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    top->Add(row3, 1, wxEXPAND | wxALL, 5);
    panel->SetSizer(top);
    Centre(wxBOTH);

    headerLengthText = "5";
    dataLengthText = "256";
    framesText = "10";

    modeChoice = AddSettingBox(panel, row1, "Mode", [&](wxWindow* box) {
        return NewChoice(box, ID_MODE, modeNames, 0, "Select the Tx | Rx mode");
    });
    headerLengthField = AddSettingBox(panel, row1, "Header", [&](wxWindow* box) {
        return NewNumberField(box, ID_HEADER_LENGTH, headerLengthText, &headerLengthText,
                              "Enter the header length in bytes");
    });
    dataLengthField = AddSettingBox(panel, row1, "Data", [&](wxWindow* box) {
        return NewNumberField(box, ID_DATA_LENGTH, dataLengthText, &dataLengthText,
                              "Enter the data length in bytes");
    });
    framesField = AddSettingBox(panel, row1, "Frames", [&](wxWindow* box) {
        return NewNumberField(box, ID_FRAMES, framesText, &framesText,
                              "Enter the number of frames to Tx | Rx");
    });
    frameTypeChoice = AddSettingBox(panel, row1, "Frame Type", [&](wxWindow* box) {
        return NewChoice(box, ID_FRAME_TYPE, frameTypeNames, 1, "Select the frame type");
    });
    baudChoice = AddSettingBox(panel, row1, "Baud", [&](wxWindow* box) {
        return NewChoice(box, ID_BAUD, baudNames, 0, "Select the baud rate");
    });
    frequencyChoice = AddSettingBox(panel, row1, "Freq.", [&](wxWindow* box) {
        return NewChoice(box, ID_FREQUENCY, frequencyNames, 4, "Select the Tx | Rx frequency");
    });

    // Device: the ports found at start-up; the first becomes the port to open later.
    auto* deviceBox = new wxStaticBoxSizer(wxHORIZONTAL, panel, "Device");
    wxArrayString offered;
    const size_t shown = std::min<size_t>(portCount, kMaxPortNames);
    for (size_t i = 0; i < shown; ++i) {
        portNames[i] = wxString(portList[i].port);
        offered.Add(portNames[i]);
    }
    deviceChoice = new wxChoice(deviceBox->GetStaticBox(), ID_DEVICE, wxDefaultPosition,
                                deviceBox->GetStaticBox()->FromDIP(wxSize(75, -1)), offered);
    if (shown != 0) {
        deviceChoice->SetSelection(0);
        session.setPort(portList[0].port);
    }
    deviceChoice->SetToolTip("Select the KM7316B device");
    deviceBox->Add(deviceChoice, 0, wxEXPAND | wxALL, 5);

    scrambleBox = new wxCheckBox(panel, ID_SCRAMBLE, "Scramble", wxDefaultPosition,
                                 wxDefaultSize, wxCHK_2STATE);
    scrambleBox->SetValue(true);
    scrambleBox->SetToolTip("Turn data scrambling On | Off");
    auto* scrambleLine = new wxBoxSizer(wxHORIZONTAL);
    scrambleLine->Add(scrambleBox, 0, wxALIGN_CENTER | wxTOP, 10);
    auto* deviceColumn = new wxBoxSizer(wxVERTICAL);
    deviceColumn->Add(deviceBox, 0, 0, 0);
    deviceColumn->Add(scrambleLine, 0, 0, 0);
    row2->Add(deviceColumn, 0, wxLEFT | wxRIGHT | wxTOP, 5);

    auto* fiBox = new wxStaticBoxSizer(wxVERTICAL, panel, "Function Image");
    wxWindow* fiParent = fiBox->GetStaticBox();
    fiPicker = NewFilePicker(fiParent, ID_FI_PICKER, "Function Image!", "*.h",
                             "Select a Function Image");
    fiGauge = NewGauge(fiParent, ID_GAUGE);
    AddPickerColumn(fiBox, fiPicker, fiGauge,
                    NewButton(fiParent, ID_LOAD_FI, "Load", "Load the Function Image"));
    row2->Add(fiBox, 1, wxLEFT | wxRIGHT | wxTOP, 5);

    row2->Add(NewButtonPairBox(panel, "Demo", {ID_START, "Start", "Start the demonstration"},
                               {ID_STOP, "Stop", "Stop the demonstration"}),
              0, wxLEFT | wxRIGHT | wxTOP, 5);
    row2->Add(NewLogButtonsBox(panel, ID_SAVE_CONFIG_LOG, ID_CLEAR_CONFIG_LOG), 0,
              wxLEFT | wxRIGHT | wxTOP, 5);

    configLog = NewLogWindow(panel);
    row3->Add(configLog, 1, wxEXPAND | wxALL, 5);

    // The initial mode is RX RTCM.
    EnableControlsForMode(0);
    return panel;
}
