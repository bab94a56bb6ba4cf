// The main frame, its two settings pages and the Reflash Device page's layout, driven through
// real control events under Xvfb.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>
#include <wx/valtext.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "tests/gui/harness.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/data_file.h"
#include "core/transfer/function_image.h"
#include "sim/samples.h"

namespace {

std::string hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        text += two;
    }
    return text;
}

// ZERAVEL_PORTS naming n paths that need not exist: listing does not open them.
std::string namedPorts(int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += (i ? ":" : "") + std::string("/dev/zeravel-test-") + std::to_string(i);
    return list;
}

std::vector<wxString> staticBoxLabels(wxWindow* page) {
    std::vector<wxString> labels;
    for (wxWindow* child : page->GetChildren())
        if (auto* box = dynamic_cast<wxStaticBox*>(child)) labels.push_back(box->GetLabel());
    return labels;
}

wxString tipOf(wxWindow* window) {
    // A picker hands its tooltip to its parts.
    if (auto* picker = dynamic_cast<wxPickerBase*>(window)) window = picker->GetPickerCtrl();
    wxToolTip* tip = window->GetToolTip();
    return tip ? tip->GetTip() : wxString();
}

class ShellTest : public FrameTest {};

}  // namespace

TEST_F(ShellTest, WindowHasTitleSizeIconAndThreePagesInOrder) {
    openFrame();
    EXPECT_EQ(frame->GetTitle(), "ZERAVEL-22 Demonstrator V1.0.3");
    EXPECT_EQ(frame->GetSize(), wxSize(850, 480));
    EXPECT_TRUE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(frame->GetIcon().IsOk());
    EXPECT_EQ(frame->GetIcon().GetWidth(), 32);

    ASSERT_EQ(frame->notebook->GetPageCount(), 3u);
    EXPECT_EQ(frame->notebook->GetPageText(0), "Configuration");
    EXPECT_EQ(frame->notebook->GetPageText(1), "Optional Setup");
    EXPECT_EQ(frame->notebook->GetPageText(2), "Reflash Device");
    EXPECT_EQ(frame->notebook->GetSelection(), 0);
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 1);
    // No port is open yet, so nothing ticks.
    EXPECT_FALSE(frame->pollTimer.IsRunning());
    EXPECT_EQ(frame->pollTimer.GetId(), 6018);

    frame->SetSize(wxSize(1000, 600));
    pumpUntil([&] { return frame->GetSize() == wxSize(1000, 600); });
    EXPECT_EQ(frame->GetSize(), wxSize(1000, 600));
}

TEST_F(ShellTest, StartUpReflectsThePortsFound) {
    Pty pty;
    struct Case {
        const char* what;
        std::string ports;
        const char* status;
        unsigned offered;
        unsigned count;
    };
    const Case cases[] = {
        {"no port", "", "No KM7316B devices found!", 0, 0},
        {"one pty", pty.path(), "Select a Function Image file", 1, 1},
        {"20 ports: 16 offered", namedPorts(20), "Select a Function Image file", 16, 20},
        {"300 ports: count saturates", namedPorts(300), "Select a Function Image file", 16, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openFrame(c.ports);
        EXPECT_EQ(statusText(*frame), c.status);
        EXPECT_EQ(frame->portCount, c.count);
        EXPECT_EQ(frame->deviceChoice->GetCount(), c.offered);
        EXPECT_FALSE(frame->ioDevice->isOpen());
        if (c.offered == 0) {
            EXPECT_EQ(frame->deviceChoice->GetSelection(), wxNOT_FOUND);
            EXPECT_EQ(frame->ioDevice->port(), nullptr);
        } else {
            EXPECT_EQ(frame->deviceChoice->GetSelection(), 0);
            EXPECT_EQ(frame->ioDevice->port(), &frame->portList[0].port);
            EXPECT_EQ(frame->deviceChoice->GetString(c.offered - 1),
                      wxString(frame->portList[c.offered - 1].port));
        }
        closeFrame();
    }
}

TEST_F(ShellTest, ConfigurationPageStartsWithItsDefaults) {
    openFrame();
    TopFrame& f = *frame;
    EXPECT_EQ(f.modeChoice->GetStringSelection(), "RX RTCM");
    EXPECT_EQ(f.modeChoice->GetCount(), 6u);
    EXPECT_EQ(f.headerLengthField->GetValue(), "5");
    EXPECT_EQ(f.dataLengthField->GetValue(), "256");
    EXPECT_EQ(f.framesField->GetValue(), "10");
    EXPECT_EQ(f.frameTypeChoice->GetStringSelection(), "Type 1");
    EXPECT_EQ(f.baudChoice->GetStringSelection(), "4800");
    EXPECT_EQ(f.frequencyChoice->GetSelection(), 4);
    EXPECT_EQ(f.frequencyChoice->GetStringSelection(), "446.05625 MHz");
    ASSERT_EQ(f.frequencyChoice->GetCount(), 22u);
    EXPECT_EQ(f.frequencyChoice->GetString(0), "400.0625 MHz");
    EXPECT_EQ(f.frequencyChoice->GetString(12), "351.25 MHz");
    EXPECT_EQ(f.frequencyChoice->GetString(21), "399.55 MHz");
    EXPECT_TRUE(f.scrambleBox->GetValue());
    EXPECT_EQ(f.fiGauge->GetValue(), 0);
    EXPECT_EQ(f.fiGauge->GetRange(), 100);
    EXPECT_EQ(f.fiGauge->GetId(), ID_GAUGE);
    EXPECT_TRUE(f.fiPicker->GetPath().empty());
    EXPECT_TRUE(f.configLog->IsEmpty());
    EXPECT_TRUE(f.configLog->IsMultiLine());
    EXPECT_FALSE(f.configLog->IsEditable());
    EXPECT_FALSE(f.fiLoaded);
    EXPECT_EQ(f.modeIndex, 0);

    // The state the mode rule gives for RX RTCM.
    EXPECT_FALSE(f.headerLengthField->IsEnabled());
    EXPECT_FALSE(f.dataLengthField->IsEnabled());
    EXPECT_TRUE(f.framesField->IsEnabled());
    EXPECT_TRUE(f.frameTypeChoice->IsEnabled());
    EXPECT_TRUE(f.scrambleBox->IsEnabled());

    wxWindow* page = f.notebook->GetPage(0);
    const std::vector<wxString> boxes = {"Mode", "Header", "Data", "Frames", "Frame Type", "Baud",
                                         "Freq.", "Device", "Function Image", "Demo", "Log"};
    EXPECT_EQ(staticBoxLabels(page), boxes);
    // Box rows stretch the fields; 50 and 75 are their own widths.
    EXPECT_EQ(f.headerLengthField->GetMinSize().GetWidth(), 50);
    EXPECT_EQ(f.deviceChoice->GetSize().GetWidth(), 75);
}

TEST_F(ShellTest, OptionalSetupPageStartsWithItsDefaults) {
    openFrame();
    TopFrame& f = *frame;
    EXPECT_EQ(f.filterChoice->GetStringSelection(), "RRC 0.2 + SINC");
    EXPECT_EQ(f.filterChoice->GetString(0), "RRC 0.2");
    EXPECT_EQ(f.vctcxoField->GetValue(), "451");
    EXPECT_EQ(f.deviationField->GetValue(), "2944");
    EXPECT_FALSE(f.useDataFileBox->GetValue());
    EXPECT_EQ(f.dataGauge->GetValue(), 0);
    EXPECT_EQ(f.dataGauge->GetId(), ID_GAUGE);
    EXPECT_TRUE(f.dataFile->path().empty());
    EXPECT_FALSE(f.dataLoaded);
    const std::vector<wxString> boxes = {"Pukse shaping filter", "VCTCXO", "Deviation", "Data File"};
    EXPECT_EQ(staticBoxLabels(f.notebook->GetPage(1)), boxes);
}

TEST_F(ShellTest, ReflashPageIsLaidOut) {
    openFrame();
    TopFrame& f = *frame;
    wxWindow* page = f.notebook->GetPage(2);
    EXPECT_EQ(page->GetName(), "panel");
    const std::vector<wxString> boxes = {"Device", "Firmware", "Flash Device", "Log"};
    EXPECT_EQ(staticBoxLabels(page), boxes);
    EXPECT_EQ(f.flashGauge->GetId(), ID_FLASH_GAUGE);
    EXPECT_EQ(f.flashGauge->GetRange(), 100);
    EXPECT_TRUE(f.reflashLog->IsEmpty());
    EXPECT_TRUE(f.reflashLog->IsMultiLine());
    EXPECT_FALSE(f.reflashLog->IsEditable());
    EXPECT_EQ(f.firmwarePicker->GetId(), ID_FIRMWARE_PICKER);
}

// Every control's label and tooltip, and the pickers' dialog texts.
TEST_F(ShellTest, ControlsCarryTheirLabelsAndTooltips) {
    openFrame();
    struct Case {
        int id;
        const char* label;  // nullptr: not a labelled control
        const char* tip;
    };
    const Case cases[] = {
        {ID_MODE, nullptr, "Select the Tx | Rx mode"},
        {ID_HEADER_LENGTH, nullptr, "Enter the header length in bytes"},
        {ID_DATA_LENGTH, nullptr, "Enter the data length in bytes"},
        {ID_FRAMES, nullptr, "Enter the number of frames to Tx | Rx"},
        {ID_FRAME_TYPE, nullptr, "Select the frame type"},
        {ID_BAUD, nullptr, "Select the baud rate"},
        {ID_FREQUENCY, nullptr, "Select the Tx | Rx frequency"},
        {ID_DEVICE, nullptr, "Select the KM7316B device"},
        {ID_SCRAMBLE, "Scramble", "Turn data scrambling On | Off"},
        {ID_FI_PICKER, nullptr, "Select a Function Image"},
        {ID_LOAD_FI, "Load", "Load the Function Image"},
        {ID_START, "Start", "Start the demonstration"},
        {ID_STOP, "Stop", "Stop the demonstration"},
        {ID_SAVE_CONFIG_LOG, "Save", "Save the contents of the log window"},
        {ID_CLEAR_CONFIG_LOG, "Clear", "Clear the contents of the log window"},
        {ID_FILTER, nullptr, "Select the Tx/Rx pulse shaping filter"},
        {ID_VCTCXO, nullptr, "Set VCTCXO"},
        {ID_DEVIATION, nullptr, "Set the Deviation"},
        {ID_USE_DATA_FILE, "Select", "Use data file"},
        {ID_DATA_PICKER, nullptr, "Select a data file"},
        {ID_LOAD_DATA, "Load", "Load the data file"},
        {ID_DEVICE_ID, "ID", "Query attached device"},
        {ID_FIRMWARE_INFO, "VERSION", "Query the Firmware version"},
        {ID_FIRMWARE_CRC, "CRC", "Query the Firmware CRC"},
        {ID_REFLASH, "RE-FLASH", "Start the flash loader"},
        {ID_FIRMWARE_PICKER, nullptr, "Select a binary file"},
        {ID_LOAD_FIRMWARE, "Load", "Load the binary File"},
        {ID_SAVE_REFLASH_LOG, "Save", "Save the contents of the log window"},
        {ID_CLEAR_REFLASH_LOG, "Clear", "Clear the contents of the log window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        wxWindow* control = wxWindow::FindWindowById(c.id, frame);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(tipOf(control), c.tip);
        if (c.label) {
            EXPECT_EQ(control->GetLabel(), c.label);
        }
    }
    EXPECT_EQ(tipOf(frame->configLog), "Log window");
    EXPECT_EQ(tipOf(frame->reflashLog), "Log window");
    EXPECT_EQ(tipOf(frame->fiGauge), "");

    struct Picker {
        wxFilePickerCtrl* picker;
        const char* message;
        const char* wildcard;
    };
    const Picker pickers[] = {{frame->fiPicker, "Function Image!", "*.h"},
                              {frame->dataPicker, "Data File!", "*.txt"},
                              {frame->firmwarePicker, "binary File!", "*.bin"}};
    for (const Picker& p : pickers) {
        SCOPED_TRACE(p.message);
        EXPECT_TRUE(p.picker->HasFlag(wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_CHANGE_DIR));
        EXPECT_NE(p.picker->GetTextCtrl(), nullptr);
        // Its browse button opens the file dialog with the picker's texts.
        SeenFileDialog seen;
        wxCommandEvent click(wxEVT_BUTTON, p.picker->GetPickerCtrl()->GetId());
        click.SetEventObject(p.picker->GetPickerCtrl());
        wxTEST_DIALOG(p.picker->GetPickerCtrl()->GetEventHandler()->ProcessEvent(click),
                      ExpectFile("", &seen, wxID_CANCEL));
        EXPECT_EQ(seen.message, p.message);
        EXPECT_EQ(seen.wildcard, p.wildcard);
        EXPECT_EQ(seen.style & (wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR),
                  long(wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR));
    }
}

// The five fields: digits-only validators bound to the frame's strings.
TEST_F(ShellTest, NumericFieldsHaveDigitValidatorsBoundToTheirTexts) {
    openFrame();
    struct Case {
        wxTextCtrl* field;
        wxString* bound;
    };
    const Case cases[] = {{frame->headerLengthField, &frame->headerLengthText},
                          {frame->dataLengthField, &frame->dataLengthText},
                          {frame->framesField, &frame->framesText},
                          {frame->vctcxoField, &frame->vctcxoText},
                          {frame->deviationField, &frame->deviationText}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field->GetId());
        EXPECT_TRUE(c.field->HasFlag(wxTE_PROCESS_ENTER));
        auto* validator = dynamic_cast<wxTextValidator*>(c.field->GetValidator());
        ASSERT_NE(validator, nullptr);
        EXPECT_EQ(validator->GetStyle(), long(wxFILTER_DIGITS));
        EXPECT_EQ(*c.bound, c.field->GetValue());
        c.field->ChangeValue("77");
        validator->TransferFromWindow();
        EXPECT_EQ(*c.bound, "77");
    }
}

TEST_F(ShellTest, EnterNormalisesEachNumericField) {
    openFrame();
    struct Case {
        int id;
        const char* typed;
        const char* shown;
        const char* status;
    };
    const Case cases[] = {
        {ID_HEADER_LENGTH, "0", "5", "Set header length to 5 bytes."},
        {ID_HEADER_LENGTH, "4", "5", "Set header length to 5 bytes."},
        {ID_HEADER_LENGTH, "", "5", "Set header length to 5 bytes."},
        {ID_HEADER_LENGTH, "999", "254", "Set header length to 254 bytes."},
        {ID_HEADER_LENGTH, "254", "254", "Set header length to 254 bytes."},
        {ID_HEADER_LENGTH, "99999999999999999999999", "254", "Set header length to 254 bytes."},
        {ID_DATA_LENGTH, "9000", "8191", "Set data length to 8191 bytes."},
        {ID_DATA_LENGTH, "", "0", "Set data length to 0 bytes."},
        {ID_DATA_LENGTH, "0042", "42", "Set data length to 42 bytes."},
        {ID_DATA_LENGTH, "99999999999999999999999", "8191", "Set data length to 8191 bytes."},
        {ID_FRAMES, "70000", "65535", "Set number of frames to 65535"},
        {ID_FRAMES, "", "0", "Set number of frames to 0"},
        {ID_FRAMES, "99999999999999999999999", "65535", "Set number of frames to 65535"},
        {ID_VCTCXO, "5000", "1023", "Set VCTCXO to 1023"},
        {ID_VCTCXO, "", "0", "Set VCTCXO to 0"},
        {ID_VCTCXO, "99999999999999999999999", "1023", "Set VCTCXO to 1023"},
        {ID_DEVIATION, "5000", "4095", "Set Deviation to 4095"},
        {ID_DEVIATION, "99999999999999999999999", "4095", "Set Deviation to 4095"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " '" + c.typed + "'");
        enterText(frame, c.id, c.typed);
        auto* field = findControl<wxTextCtrl>(frame, c.id);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetValue(), c.shown);
        EXPECT_EQ(statusText(*frame), c.status);
    }
    // The stored values follow the last Enter of each field.
    EXPECT_EQ(frame->headerLength, 254);
    EXPECT_EQ(frame->dataLength, 8191);
    EXPECT_EQ(frame->frameCount, 65535);
    EXPECT_EQ(frame->vctcxo, 1023);
    EXPECT_EQ(frame->deviation, 4095);
    EXPECT_EQ(frame->headerLengthText, "254");
}

TEST_F(ShellTest, CollectedSettingsOnDefaults) {
    openFrame();
    frame->CollectDemoSettings();
    EXPECT_EQ(hex(frame->demoSettings.bytes, 16), "05 01 00 00 0A 01 00 00 04 01 01 01 C3 0B 80 00");
}

// Values typed without Enter and choices from both pages, 16-bit fields big-endian; every
// field shows its normalised value afterwards.
TEST_F(ShellTest, CollectedSettingsTakeEveryControlOfBothPages) {
    openFrame();
    typeText(frame, ID_HEADER_LENGTH, "200");
    typeText(frame, ID_DATA_LENGTH, "4660");
    typeText(frame, ID_FRAMES, "070000");
    chooseEntry(frame, ID_FRAME_TYPE, 0);
    chooseEntry(frame, ID_MODE, 5);
    chooseEntry(frame, ID_BAUD, 1);
    chooseEntry(frame, ID_FREQUENCY, 21);
    setCheckBox(frame, ID_SCRAMBLE, false);
    chooseEntry(frame, ID_FILTER, 0);
    typeText(frame, ID_VCTCXO, "1023");
    typeText(frame, ID_DEVIATION, "258");
    setCheckBox(frame, ID_USE_DATA_FILE, true);

    frame->CollectDemoSettings();
    EXPECT_EQ(hex(frame->demoSettings.bytes, 16), "C8 12 34 FF FF 00 05 01 15 00 00 03 FF 01 02 01");
    EXPECT_EQ(frame->framesField->GetValue(), "65535");
    EXPECT_EQ(frame->framesText, "65535");
}

// In TX PRBS the five controls are disabled, yet their values are still collected.
TEST_F(ShellTest, DisabledControlsAreStillCollected) {
    openFrame();
    chooseEntry(frame, ID_MODE, 2);
    typeText(frame, ID_HEADER_LENGTH, "7");
    frame->CollectDemoSettings();
    EXPECT_EQ(hex(frame->demoSettings.bytes, 16), "07 01 00 00 0A 01 02 00 04 01 01 01 C3 0B 80 00");
}

TEST_F(ShellTest, ModeEnablesItsControls) {
    openFrame();
    struct Case {
        int mode;
        const char* name;
        bool header, data, frames, frameType, scramble;
    };
    const Case cases[] = {
        {1, "TX RTCM", true, true, true, true, true},
        {2, "TX PRBS", false, false, false, false, false},
        {3, "TX NULL", false, false, false, false, false},
        {4, "RX RAW", false, true, true, false, false},
        {5, "TX RAW", false, true, true, false, false},
        {0, "RX RTCM", false, false, true, true, true},
        {1, "TX RTCM", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooseEntry(frame, ID_MODE, c.mode);
        EXPECT_EQ(frame->modeIndex, c.mode);
        EXPECT_EQ(statusText(*frame), wxString("Selected mode ") + c.name);
        EXPECT_EQ(frame->headerLengthField->IsEnabled(), c.header);
        EXPECT_EQ(frame->dataLengthField->IsEnabled(), c.data);
        EXPECT_EQ(frame->framesField->IsEnabled(), c.frames);
        EXPECT_EQ(frame->frameTypeChoice->IsEnabled(), c.frameType);
        EXPECT_EQ(frame->scrambleBox->IsEnabled(), c.scramble);
        // Never touched by the mode.
        EXPECT_TRUE(frame->baudChoice->IsEnabled());
        EXPECT_TRUE(frame->vctcxoField->IsEnabled());
    }
}

TEST_F(ShellTest, ChoicesAndCheckBoxesReportOnTheStatusLine) {
    openFrame();
    struct Case {
        std::function<void()> act;
        const char* status;
        std::function<int()> remembered;
        int expected;
    };
    TopFrame& f = *frame;
    const Case cases[] = {
        {[&] { chooseEntry(frame, ID_FRAME_TYPE, 0); }, "Selected frame Type 0",
         [&] { return int(f.frameTypeIndex); }, 0},
        {[&] { chooseEntry(frame, ID_BAUD, 1); }, "Selected baud rate 9600",
         [&] { return int(f.baudIndex); }, 1},
        {[&] { chooseEntry(frame, ID_FREQUENCY, 12); }, "Selected frequency 351.25 MHz",
         [&] { return int(f.frequencyIndex); }, 12},
        {[&] { setCheckBox(frame, ID_SCRAMBLE, false); }, "Scrambler Off",
         [&] { return int(f.scrambler); }, 0},
        {[&] { setCheckBox(frame, ID_SCRAMBLE, true); }, "Scrambler On",
         [&] { return int(f.scrambler); }, 1},
        {[&] { chooseEntry(frame, ID_FILTER, 0); }, "Selected RRC 0.2 pulse shaping filter.",
         [&] { return int(f.filterIndex); }, 0},
        {[&] { setCheckBox(frame, ID_USE_DATA_FILE, true); }, "Using data file",
         [&] { return int(f.useDataFile); }, 1},
        {[&] { setCheckBox(frame, ID_USE_DATA_FILE, false); }, "Not using data file",
         [&] { return int(f.useDataFile); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        c.act();
        EXPECT_EQ(statusText(f), c.status);
        EXPECT_EQ(c.remembered(), c.expected);
    }
}

TEST_F(ShellTest, DataFilePickIsRemembered) {
    openFrame();
    frame->dataLoaded = true;
    frame->dataGauge->SetValue(100);
    const std::string path = inWorkDir("values.txt");
    std::ofstream(path) << "0x01\n";
    pickFile(frame, ID_DATA_PICKER, path);
    EXPECT_EQ(frame->dataFile->path(), path);
    EXPECT_EQ(frame->dataGauge->GetValue(), 0);
    EXPECT_FALSE(frame->dataLoaded);
    EXPECT_EQ(statusText(*frame), "Data File Selected: " + path);
}

TEST_F(ShellTest, PickingAFreePortOpensIt) {
    Pty pty;
    openFrame(pty.path());
    chooseEntry(frame, ID_DEVICE, 0);
    EXPECT_TRUE(frame->ioDevice->isOpen());
    EXPECT_EQ(statusText(*frame), "Selected device " + pty.path());
    // Picking the open port again closes it and opens it again.
    chooseEntry(frame, ID_DEVICE, 0);
    EXPECT_TRUE(frame->ioDevice->isOpen());
    EXPECT_EQ(frame->lastGoodPort, 0);
}

TEST_F(ShellTest, PickingAPortInUseReturnsToTheLastGoodOne) {
    Pty free;
    Pty held;
    ASSERT_TRUE(held.hold());
    openFrame(free.path() + ":" + held.path());
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(frame->ioDevice->isOpen());

    SeenMessage box;
    wxTEST_DIALOG(chooseEntry(frame, ID_DEVICE, 1), ExpectMessage(&box));
    EXPECT_EQ(box.count, 1);
    EXPECT_EQ(box.caption, "Error opening port");
    const wxString lead = "Check the port is available\n\n";
    EXPECT_TRUE(box.message.StartsWith(lead)) << box.message.utf8_string();
    EXPECT_GT(box.message.length(), lead.length());  // the serial layer's reason follows
    EXPECT_TRUE(box.style & wxICON_EXCLAMATION);
    EXPECT_TRUE(box.style & wxOK);
    EXPECT_TRUE(box.style & wxSTAY_ON_TOP);
    EXPECT_TRUE(box.style & wxCENTRE);

    EXPECT_EQ(statusText(*frame), "Error opening port ");
    EXPECT_EQ(frame->deviceChoice->GetSelection(), 0);
    EXPECT_EQ(frame->ioDevice->port(), &frame->portList[0].port);
    EXPECT_FALSE(frame->ioDevice->isOpen());
    EXPECT_EQ(frame->lastGoodPort, 0);
}

TEST_F(ShellTest, ClosingTheWindowReleasesThePort) {
    Pty pty;
    openFrame(pty.path());
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(frame->ioDevice->isOpen());
    EXPECT_FALSE(pty.hold());  // the program holds the port
    closeFrame();
    EXPECT_TRUE(pty.hold());
}

// No port ever opened: a failed pick falls back to entry 0.
TEST_F(ShellTest, FailedFirstPickFallsBackToTheFirstEntry) {
    Pty free;
    openFrame(free.path() + ":/dev/zeravel-test-missing");
    SeenMessage box;
    wxTEST_DIALOG(chooseEntry(frame, ID_DEVICE, 1), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Error opening port");
    EXPECT_EQ(frame->deviceChoice->GetSelection(), 0);
    EXPECT_EQ(frame->ioDevice->port(), &frame->portList[0].port);
    EXPECT_FALSE(frame->ioDevice->isOpen());
}

// Keys through the X server: the validator refuses a letter, Enter reaches the handler.
TEST_F(ShellTest, TypedKeysGoThroughTheValidatorAndEnter) {
    openFrame();
    frame->Raise();
    wxTextCtrl* field = frame->framesField;
    field->SetFocus();
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == field; }));
    field->SelectAll();
    wxUIActionSimulator keys;
    keys.Text("7a0000");
    keys.Char(WXK_RETURN);
    EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == "Set number of frames to 65535"; }))
        << statusText(*frame).utf8_string();
    EXPECT_EQ(field->GetValue(), "65535");
}

namespace {

// Everything logged through the toolkit while it is the log target, errors included.
class RecordingLog : public wxLog {
public:
    RecordingLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~RecordingLog() override { wxLog::SetActiveTarget(previous_); }
    std::vector<wxString> messages;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text); }

private:
    wxLog* previous_;
};

}  // namespace

// Keys through the X server into each picker's field, one at a time. Until the text names a
// file: no box (the guard fails the test on any), nothing logged, the same working folder,
// the same status line, nothing picked. Then the pick, as the file dialog makes it: the status
// line, the working folder in the file's folder, the whole path in the field.
TEST_F(ShellTest, TypedPathsArePicksOnlyOnceTheyNameAFile) {
    namespace fs = std::filesystem;
    for (const char* folder : {"a", "a/b", "c"}) fs::create_directory(inWorkDir(folder));
    const sim::SamplePaths samples = sim::writeSamples(workDir());
    fs::copy_file(samples.functionImage, inWorkDir("a/image.h"));
    fs::copy_file(samples.dataFile, inWorkDir("a/b/values.txt"));
    fs::copy_file(samples.firmware, inWorkDir("c/fw.bin"));
    openFrame();
    frame->Raise();
    struct Case {
        int page;
        wxFilePickerCtrl* TopFrame::*picker;
        std::string typed;
        std::string file;  // what it names, in the working folder left by the case before
        const char* status;
        std::function<std::string()> picked;
    };
    const Case cases[] = {
        {0, &TopFrame::fiPicker, inWorkDir("a/image.h"), inWorkDir("a/image.h"), "FI Selected: ",
         [&] { return frame->functionImage->path(); }},
        // Relative to the working folder, which the pick before has moved.
        {1, &TopFrame::dataPicker, "b/values.txt", inWorkDir("a/b/values.txt"),
         "Data File Selected: ", [&] { return frame->dataFile->path(); }},
        {2, &TopFrame::firmwarePicker, inWorkDir("c/fw.bin"), inWorkDir("c/fw.bin"),
         "Selected: ", [&] { return frame->binaryFile->path(); }},
    };
    wxUIActionSimulator keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        frame->notebook->SetSelection(size_t(c.page));
        wxTextCtrl* field = (frame->*c.picker)->GetTextCtrl();
        field->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == field; }));
        const std::string folder = fs::current_path().string();
        const std::string picked = c.picked();
        frame->SetStatusText("before");
        RecordingLog log;
        for (size_t n = 1; n < c.typed.size(); ++n) {
            const std::string typed = c.typed.substr(0, n);
            keys.Text(c.typed.substr(n - 1, 1).c_str());
            ASSERT_TRUE(pumpUntil([&] { return field->GetValue() == typed; }))
                << "the field shows " << field->GetValue().utf8_string();
            ASSERT_EQ(log.messages, std::vector<wxString>()) << "after " << typed;
            ASSERT_EQ(fs::current_path().string(), folder) << "after " << typed;
            ASSERT_EQ(statusText(*frame), "before") << "after " << typed;
            ASSERT_EQ(c.picked(), picked) << "after " << typed;
        }
        keys.Text(c.typed.substr(c.typed.size() - 1).c_str());
        EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == c.status + c.file; }))
            << statusText(*frame).utf8_string();
        EXPECT_EQ(log.messages, std::vector<wxString>());
        EXPECT_EQ(c.picked(), c.file);
        EXPECT_EQ(fs::current_path().string(), fs::path(c.file).parent_path().string());
        EXPECT_TRUE(pumpUntil([&] { return (frame->*c.picker)->GetPath() == c.file; }))
            << (frame->*c.picker)->GetPath().utf8_string();
    }
    // The receive log lands in the folder of the last pick.
    frame->OpenRxLog();
    EXPECT_TRUE(fs::exists(inWorkDir("c/rx_log.txt")));
}
