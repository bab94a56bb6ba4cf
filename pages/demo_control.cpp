// Behaviour behind the Configuration page: settings, device pick, Function Image, Start/Stop.
// No setting is sent when it changes; Start gathers them all into DemoSettings.
#include <stdexcept>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>

#include "app/top_frame.h"
#include "pages/demo_settings.h"
#include "pages/numeric_settings.h"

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

// Reads the picked Function Image into data1/data2: the Function Image task's.
void TopFrame::OnFunctionImagePicked(wxFileDirPickerEvent&) {}

// Asks the board to load the Function Image: the Function Image task's.
void TopFrame::OnLoadFunctionImage(wxCommandEvent&) {}

// Sends StartDemo and the settings block: the demonstration task's.
void TopFrame::OnStart(wxCommandEvent&) {}

// Sends StopDemo: the demonstration task's.
void TopFrame::OnStop(wxCommandEvent&) {}
