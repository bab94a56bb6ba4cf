// Behaviour behind the Configuration page: settings, device pick, Function Image pick,
// Start/Stop (its Load is in loads.cpp).
// No setting is sent when it changes; Start gathers them all into DemoSettings.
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
    // The text is read from the field itself, so an edit not confirmed with Enter still counts
    // when Start comes here.
    text = field->GetValue();
    const uint32_t value = normalizeNumeric(std::string(text.ToUTF8()), limits);
    // Bound text and field are both rewritten from the bounded number, so the user sees the value
    // that will be used. ChangeValue, unlike SetValue, raises no text event.
    text = wxString::Format("%u", value);
    field->ChangeValue(text);
    return value;
}

// The handlers call this after a pick, when an entry is selected. With nothing selected,
// wxNOT_FOUND (-1) would come out as 255.
uint8_t selectionOf(const wxChoice* choice) { return uint8_t(choice->GetSelection()); }

}  // namespace

// The narrowing keeps the value only while kHeaderLengthLimits stays within 255: a 300 let through
// would be stored as 44 while the field showed 300. The 16-bit settings below depend on their
// limits in the same way, up to 65535.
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

// Disabling a control leaves its value in place. CollectDemoSettings still reads it and hands it
// on with the mode, whatever is enabled here.
void TopFrame::EnableControlsForMode(int mode) {
    const ModeControls on = controlsForMode(mode);
    headerLengthField->Enable(on.header);
    dataLengthField->Enable(on.data);
    framesField->Enable(on.frames);
    frameTypeChoice->Enable(on.frameType);
    scrambleBox->Enable(on.scramble);
}

// Each Normalize call has to precede the copy after it, because it refreshes the member from the
// field. The result stays in demoSettings, which OnStart passes to the session.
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

// The status line quotes the text after normalizing, so an entry out of range is reported as the
// value that replaced it.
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

// modeIndex is kept for more than the status line: OnStart tests it to decide whether the receive
// log is opened.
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
    // The control already shows the new pick when the event arrives, so it has to be put back by
    // hand. SetSelection raises no event, so this handler is not entered again.
    if (Busy()) {
        deviceChoice->SetSelection(lastGoodPort);
        return;
    }
    const int picked = deviceChoice->GetSelection();
    if (picked == wxNOT_FOUND) return;
    deviceIndex = uint8_t(picked);
    // Without ports there is no entry in portNames or portList for the pick to index.
    if (portCount == 0) return;
    SetStatusText("Selected device " + portNames[picked]);
    const Outcome opened = session.selectPort(portList[picked].port);
    if (!opened.ok()) {
        // Back to the last port that opened; it stays closed until something needs it.
        deviceChoice->SetSelection(lastGoodPort);
        session.setPort(portList[lastGoodPort].port);
    }
    // lastGoodPort moves only here, after the fallback above has used its old value. A reported
    // failure leaves it on the earlier port for the next fallback.
    if (!ShowRequestFailure(opened)) lastGoodPort = picked;
}

void TopFrame::OnFunctionImagePicked(wxFileDirPickerEvent& event) {
    if (BusyWith(TransferKind::FunctionImage)) return;
    const std::optional<wxString> path = TakePick(fiPicker, event.GetPath());
    if (!path) return;
    functionImage->setPath(filePath(*path));
    fiGauge->SetValue(0);
    // Cleared before the read, so a new pick needs its own Load before Start accepts it, even if
    // the previous image was loaded.
    fiLoaded = false;
    fiGauge->SetRange(100);
    if (functionImage->readAll() != 0) {
        // Forgotten, so Load and Start refuse it as they refuse no image at all.
        functionImage->setPath({});
        ShowErrorDialog("Error", "Could not read the Function Image!");
        return;
    }
    SetStatusText("FI Selected: " + *path);
}

// The checks run from the first missing step to the last: an image picked, then loaded. Settings
// are gathered only once both hold, so a refused Start leaves the fields and demoSettings alone.
void TopFrame::OnStart(wxCommandEvent&) {
    if (Busy()) return;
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
    const Outcome sent = session.startDemo(demoSettings);
    if (sent.opened) SetStatusText("Device opened\n");
    if (ShowRequestFailure(sent)) return;
    // Reached only when ShowRequestFailure has reported nothing, so a short write gets its own
    // status text and the start is not announced.
    if (sent.kind == Outcome::Kind::ShortWrite) {
        SetStatusText("Port error");
        return;
    }
    // Opened only after the request has gone out, so a failed start leaves the receive log as it
    // was.
    if (isReceiveMode(modeIndex)) OpenRxLog();
    SetStatusText("Demonstration started");
}

void TopFrame::OnStop(wxCommandEvent&) {
    if (Busy()) return;
    const Outcome sent = session.stopDemo();
    if (ShowRequestFailure(sent)) return;
    SetStatusText(sent.ok() ? "Demonstration stopped" : "Port error");
}
