// Behaviour behind the Configuration page: settings, device pick, Function Image, Start/Stop.
// No setting is sent when it changes; Start gathers them all into DemoSettings.
#include <stdexcept>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>

#include "gui/top_frame.h"
#include "core/demo/demo_settings.h"
#include "core/demo/numeric_settings.h"
#include "core/transfer/file_path_wx.h"
#include "core/transfer/function_image.h"

namespace {

// Reads the field into its bound text, bounds the value and shows the value in force.
uint32_t normalizeField(wxTextCtrl* field, wxString& text, NumericLimits limits) {
    text = field->GetValue();
    const uint32_t value = normalizeNumeric(std::string(text.ToUTF8()), limits);
    text = wxString::Format("%u", value);
    field->ChangeValue(text);
    return value;
}

uint8_t selectionOf(const wxChoice* choice) { return uint8_t(choice->GetSelection()); }

}  // namespace

void TopFrame::NormalizeHeaderLength() {
    headerLength = uint8_t(normalizeField(headerLengthField, headerLengthText, kHeaderLengthLimits));
}

void TopFrame::NormalizeDataLength() {
    dataLength = uint16_t(normalizeField(dataLengthField, dataLengthText, kDataLengthLimits));
}

void TopFrame::NormalizeFrameCount() {
    frameCount = uint16_t(normalizeField(framesField, framesText, kFrameCountLimits));
}

void TopFrame::NormalizeVctcxo() {
    vctcxo = uint16_t(normalizeField(vctcxoField, vctcxoText, kVctcxoLimits));
}

void TopFrame::NormalizeDeviation() {
    deviation = uint16_t(normalizeField(deviationField, deviationText, kDeviationLimits));
}

void TopFrame::EnableControlsForMode(int mode) {
    const ModeControls on = controlsForMode(mode);
    headerLengthField->Enable(on.header);
    dataLengthField->Enable(on.data);
    framesField->Enable(on.frames);
    frameTypeChoice->Enable(on.frameType);
    scrambleBox->Enable(on.scramble);
}

void TopFrame::CollectDemoSettings() {
    DemoSettingsInput in;
    NormalizeHeaderLength();
    in.headerLength = headerLength;
    NormalizeDataLength();
    in.dataLength = dataLength;
    NormalizeFrameCount();
    in.frameCount = frameCount;
    // Start reads the controls themselves, not the remembered selections.
    in.frameType = frameTypeChoice->GetSelection();
    in.mode = modeChoice->GetSelection();
    in.baud = baudChoice->GetSelection();
    in.frequency = frequencyChoice->GetSelection();
    in.scrambler = scrambleBox->GetValue();
    in.filter = filterChoice->GetSelection();
    NormalizeVctcxo();
    in.vctcxo = vctcxo;
    NormalizeDeviation();
    in.deviation = deviation;
    in.useDataFile = useDataFileBox->GetValue();
    demoSettings = buildDemoSettings(in);
}

void TopFrame::OnHeaderLengthEntered(wxCommandEvent&) {
    NormalizeHeaderLength();
    SetStatusText("Set header length to " + headerLengthText + " bytes.");
}

void TopFrame::OnDataLengthEntered(wxCommandEvent&) {
    NormalizeDataLength();
    SetStatusText("Set data length to " + dataLengthText + " bytes.");
}

void TopFrame::OnFrameCountEntered(wxCommandEvent&) {
    NormalizeFrameCount();
    SetStatusText("Set number of frames to " + framesText);
}

void TopFrame::OnFrameTypeChosen(wxCommandEvent&) {
    frameTypeIndex = selectionOf(frameTypeChoice);
    SetStatusText("Selected frame " + frameTypeChoice->GetStringSelection());
}

void TopFrame::OnModeChosen(wxCommandEvent&) {
    modeIndex = selectionOf(modeChoice);
    EnableControlsForMode(modeIndex);
    SetStatusText("Selected mode " + modeChoice->GetStringSelection());
}

void TopFrame::OnBaudChosen(wxCommandEvent&) {
    baudIndex = selectionOf(baudChoice);
    SetStatusText("Selected baud rate " + baudChoice->GetStringSelection());
}

void TopFrame::OnFrequencyChosen(wxCommandEvent&) {
    frequencyIndex = selectionOf(frequencyChoice);
    SetStatusText("Selected frequency " + frequencyChoice->GetStringSelection());
}

void TopFrame::OnScrambleToggled(wxCommandEvent&) {
    scrambler = scrambleBox->GetValue() ? 1 : 0;
    SetStatusText(scrambler ? "Scrambler On" : "Scrambler Off");
}

void TopFrame::OnDeviceChosen(wxCommandEvent&) {
    const int picked = deviceChoice->GetSelection();
    if (picked == wxNOT_FOUND) return;
    deviceIndex = uint8_t(picked);
    if (portCount == 0) return;
    // Back to the last port that opened; it stays closed until something needs it.
    auto recover = [&](const std::exception& e) {
        ClosePort();
        deviceChoice->SetSelection(lastGoodPort);
        ioDevice->setPort(&portList[lastGoodPort].port);
        ShowPortFailure("Error opening port", "Error opening port ", e.what());
    };
    try {
        if (ioDevice->isOpen()) ClosePort();
        ioDevice->setPort(&portList[picked].port);
        SetStatusText("Selected device " + portNames[picked]);
        OpenPort();
        lastGoodPort = picked;
    } catch (const serial::IOException& e) {
        recover(e);
    } catch (const std::invalid_argument& e) {
        recover(e);
    }
}

void TopFrame::OnFunctionImagePicked(wxFileDirPickerEvent& event) {
    functionImage->setPath(filePath(event.GetPath()));
    fiGauge->SetValue(0);
    fiLoaded = false;
    fiGauge->SetRange(100);
    if (functionImage->readAll(data1.data(), data2.data()) != 0) {
        // Forgotten, so Load and Start refuse it as they refuse no image at all.
        functionImage->setPath({});
        ShowErrorDialog("Error", "Could not read the Function Image!");
        return;
    }
    SetStatusText("FI Selected: " + event.GetPath());
}

void TopFrame::OnLoadFunctionImage(wxCommandEvent&) {
    if (functionImage->path().empty()) {
        ShowErrorDialog("No Funciton Image selected!", "Please select a Function Image.");
        SetStatusText("No Funciton Image selected!");
        return;
    }
    if (portCount == 0) {
        ShowErrorDialog("No KM7316B devices found!",
                        "Can not load the Function Image.\n\nConnect a KM7316B to this PC.");
        SetStatusText("No KM7316B devices found!");
        return;
    }
    fiGauge->SetValue(25);
    SetStatusText("Loading Function Image... ");
    fiGauge->SetValue(50);
    // The board's LoadFIAck starts the upload; a short write simply leaves it unanswered.
    if (!OpenPortForRequest() ||
        SendRequest([&] { return !loadFIFrame.send(*ioDevice); }) == Sent::Failed) {
        fiGauge->SetValue(0);
        return;
    }
    fiLoadAnswered = false;
    SetStatusText("Send message... ");
}

void TopFrame::OnStart(wxCommandEvent&) {
    if (functionImage->path().empty()) {
        ShowErrorDialog("No Function Image selected!", "Select a Function Image file.");
        SetStatusText("Select a Function Image");
        return;
    }
    if (!fiLoaded) {
        ShowErrorDialog("No Function Image loaded!", "Load a Function Image to continue.");
        SetStatusText("Load the Function Image");
        return;
    }
    CollectDemoSettings();
    if (!ioDevice->isOpen()) {
        if (!OpenPortForRequest()) return;
        SetStatusText("Device opened\n");
    }
    // The settings block follows StartDemo unframed; after a short frame it would be misread.
    const Sent sent = SendRequest([&] {
        return !startDemoFrame.send(*ioDevice) &&
               ioDevice->write(demoSettings.bytes, sizeof demoSettings.bytes) ==
                   sizeof demoSettings.bytes;
    });
    if (sent == Sent::Failed) return;
    if (sent == Sent::Short) {
        SetStatusText("Port error");
        return;
    }
    if (modeIndex == 0 || modeIndex == 4) OpenRxLog();
    SetStatusText("Demonstration started");
}

void TopFrame::OnStop(wxCommandEvent&) {
    if (!ioDevice->isOpen()) {
        ShowErrorDialog("Warning!", "No device opened!\nTry to load a Function Image");
        return;
    }
    const Sent sent = SendRequest([&] { return !stopDemoFrame.send(*ioDevice); });
    if (sent == Sent::Failed) return;
    SetStatusText(sent == Sent::Whole ? "Demonstration stopped" : "Port error");
}
