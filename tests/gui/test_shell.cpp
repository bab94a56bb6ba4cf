// The main frame, its two settings pages and the Reflash Device page's layout, driven through
// real control events under Xvfb.
#include <sys/stat.h>
#include <unistd.h>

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

// Gives the bytes as two-digit upper-case hex with single spaces, so {5, 1} becomes "05 01" and a
// settings block can be compared as one readable string. The caller guarantees that n bytes can be
// read; n = 0 gives an empty string.
std::string hex(const uint8_t* bytes, size_t n) {
    std::string text;
    // Four characters are the longest piece, a space and two digits, plus the terminating zero. A
    // longer format needs a larger buffer, or snprintf cuts the text short.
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
    // Paths are joined by colons with none in front of the first: n = 2 gives
    // "/dev/zeravel-test-0:/dev/zeravel-test-1". The std::string in the middle is needed because
    // two plain C strings cannot be added.
    for (int i = 0; i < n; ++i) list += (i ? ":" : "") + std::string("/dev/zeravel-test-") + std::to_string(i);
    return list;
}

// Looks at the direct children only, so a box nested inside another panel would be missed. Labels
// come in the order of the page's child list, and the tests compare that order as well as the
// texts.
std::vector<wxString> staticBoxLabels(wxWindow* page) {
    std::vector<wxString> labels;
    for (wxWindow* child : page->GetChildren())
        if (auto* box = dynamic_cast<wxStaticBox*>(child)) labels.push_back(box->GetLabel());
    return labels;
}

wxString tipOf(wxWindow* window) {
    // A picker hands its tooltip to its parts.
    if (auto* picker = dynamic_cast<wxPickerBase*>(window)) window = picker->GetPickerCtrl();
    // A window without a tooltip returns null here, which becomes an empty string, so a test can
    // also assert that a control has no tip.
    wxToolTip* tip = window->GetToolTip();
    return tip ? tip->GetTip() : wxString();
}

// Short typed look-ups by control id. They search the current frame on each call, so they follow a
// test that closes its frame and opens another, but a pointer kept from one of them does not
// outlive that frame.
class ShellTest : public FrameTest {
protected:
    wxChoice* choice(int id) const { return findControl<wxChoice>(frame, id); }
    wxTextCtrl* field(int id) const { return findControl<wxTextCtrl>(frame, id); }
    wxCheckBox* check(int id) const { return findControl<wxCheckBox>(frame, id); }
    wxFilePickerCtrl* picker(int id) const { return findControl<wxFilePickerCtrl>(frame, id); }
};

}  // namespace

TEST_F(ShellTest, WindowHasTitleSizeIconAndThreePagesInOrder) {
    openFrame();
    EXPECT_EQ(frame->GetTitle(), "ZERAVEL-22 Demonstrator V1.0.3");
    EXPECT_EQ(frame->GetSize(), wxSize(850, 480));
    EXPECT_TRUE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(frame->GetIcon().IsOk());
    EXPECT_EQ(frame->GetIcon().GetWidth(), 32);

    wxNotebook* notebook = notebookOf(frame);
    ASSERT_NE(notebook, nullptr);
    // ASSERT rather than EXPECT, because the lines below index pages up to 2 and must not run on a
    // shorter notebook.
    ASSERT_EQ(notebook->GetPageCount(), 3u);
    EXPECT_EQ(notebook->GetPageText(0), "Configuration");
    EXPECT_EQ(notebook->GetPageText(1), "Optional Setup");
    EXPECT_EQ(notebook->GetPageText(2), "Reflash Device");
    EXPECT_EQ(notebook->GetSelection(), 0);
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 1);
    // No port is open yet, so nothing ticks.
    EXPECT_FALSE(probe().pollTimer().IsRunning());
    EXPECT_EQ(probe().pollTimer().GetId(), 6018);

    frame->SetSize(wxSize(1000, 600));
    // A resize is carried out by the X server and reported back through events, so the loop has to
    // run before the size can be trusted. The result of the wait is left to the next line, which
    // prints the actual size when it differs.
    pumpUntil([&] { return frame->GetSize() == wxSize(1000, 600); });
    EXPECT_EQ(frame->GetSize(), wxSize(1000, 600));
}

TEST_F(ShellTest, StartUpReflectsThePortsFound) {
    Pty pty;
    // One start-up per row. The number of entries offered and the remembered count are separate
    // columns because they part company above 255.
    struct Case {
        const char* what;
        std::string ports;
        const char* status;
        unsigned offered;
        unsigned count;
        std::string first;  // the port named first
        std::string last;   // the last one offered
    };
    // The 300-port row tells a saturating count from one that wraps: eight bits would wrap 300 to
    // 44, while 255 is expected. The choice must still list all 300, which is why its last entry
    // is checked by name.
    const Case cases[] = {
        {"no port", "", "No KM7316B devices found!", 0, 0, "", ""},
        {"one pty", pty.path(), "Select a Function Image file", 1, 1, pty.path(), pty.path()},
        {"20 ports: all offered", namedPorts(20), "Select a Function Image file", 20, 20,
         "/dev/zeravel-test-0", "/dev/zeravel-test-19"},
        {"300 ports: all offered, the count saturates", namedPorts(300),
         "Select a Function Image file", 300, 255, "/dev/zeravel-test-0", "/dev/zeravel-test-299"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openFrame(c.ports);
        EXPECT_EQ(statusText(*frame), c.status);
        EXPECT_EQ(probe().remembered().portCount, int(c.count));
        auto* devices = findControl<wxChoice>(frame, ID_DEVICE);
        ASSERT_NE(devices, nullptr);
        EXPECT_EQ(devices->GetCount(), c.offered);
        // Start-up selects the first port and remembers its name but does not open it; opening
        // takes a pick by the operator. This is also why the made-up paths cause no error here.
        EXPECT_FALSE(probe().portOpen());
        EXPECT_EQ(probe().portName(), c.first);
        if (c.offered == 0) {
            EXPECT_EQ(devices->GetSelection(), wxNOT_FOUND);
        } else {
            EXPECT_EQ(devices->GetSelection(), 0);
            EXPECT_EQ(devices->GetString(c.offered - 1), wxString(c.last));
        }
        // Each row needs a frame that reads its own port list at start-up, so the old one goes
        // before the next openFrame.
        closeFrame();
    }
}

TEST_F(ShellTest, ConfigurationPageStartsWithItsDefaults) {
    openFrame();
    EXPECT_EQ(choice(ID_MODE)->GetStringSelection(), "RX RTCM");
    EXPECT_EQ(choice(ID_MODE)->GetCount(), 6u);
    EXPECT_EQ(field(ID_HEADER_LENGTH)->GetValue(), "5");
    EXPECT_EQ(field(ID_DATA_LENGTH)->GetValue(), "256");
    EXPECT_EQ(field(ID_FRAMES)->GetValue(), "10");
    EXPECT_EQ(choice(ID_FRAME_TYPE)->GetStringSelection(), "Type 1");
    EXPECT_EQ(choice(ID_BAUD)->GetStringSelection(), "4800");
    // The index matters as well as the text: it is the index that goes into the settings block, as
    // the 04 in CollectedSettingsOnDefaults shows.
    EXPECT_EQ(choice(ID_FREQUENCY)->GetSelection(), 4);
    EXPECT_EQ(choice(ID_FREQUENCY)->GetStringSelection(), "446.05625 MHz");
    // The count is asserted first because entry 21, read below, is the last valid one of 22.
    ASSERT_EQ(choice(ID_FREQUENCY)->GetCount(), 22u);
    EXPECT_EQ(choice(ID_FREQUENCY)->GetString(0), "400.0625 MHz");
    EXPECT_EQ(choice(ID_FREQUENCY)->GetString(12), "351.25 MHz");
    EXPECT_EQ(choice(ID_FREQUENCY)->GetString(21), "399.55 MHz");
    EXPECT_TRUE(check(ID_SCRAMBLE)->GetValue());
    EXPECT_EQ(fiGauge()->GetValue(), 0);
    EXPECT_EQ(fiGauge()->GetRange(), 100);
    EXPECT_EQ(fiGauge()->GetId(), ID_GAUGE);
    EXPECT_TRUE(picker(ID_FI_PICKER)->GetPath().empty());
    EXPECT_TRUE(configLog()->IsEmpty());
    EXPECT_TRUE(configLog()->IsMultiLine());
    EXPECT_FALSE(configLog()->IsEditable());
    EXPECT_FALSE(probe().fiLoaded());
    EXPECT_EQ(probe().remembered().mode, 0);

    // The state the mode rule gives for RX RTCM.
    EXPECT_FALSE(field(ID_HEADER_LENGTH)->IsEnabled());
    EXPECT_FALSE(field(ID_DATA_LENGTH)->IsEnabled());
    EXPECT_TRUE(field(ID_FRAMES)->IsEnabled());
    EXPECT_TRUE(choice(ID_FRAME_TYPE)->IsEnabled());
    EXPECT_TRUE(check(ID_SCRAMBLE)->IsEnabled());

    wxWindow* page = pageOf(frame, 0);
    const std::vector<wxString> boxes = {"Mode", "Header", "Data", "Frames", "Frame Type", "Baud",
                                         "Freq.", "Device", "Function Image", "Demo", "Log"};
    // The comparison covers order too, so adding, renaming or reordering a box on the page has to
    // be matched here.
    EXPECT_EQ(staticBoxLabels(page), boxes);
    // Box rows stretch the fields; 50 is the field's own width.
    EXPECT_EQ(field(ID_HEADER_LENGTH)->GetMinSize().GetWidth(), 50);
    // The Device choice is wide enough to read a port and what it is.
    const wxString typical = wxString::FromUTF8("ttyUSB0 \u2013 CP2102 USB to UART Bridge Controller");
    // The text is measured with the control's own font, so the check holds whatever fonts the
    // machine has. The sample goes through FromUTF8 because its dash is not ASCII and a plain
    // literal would be converted by the current locale.
    EXPECT_GE(choice(ID_DEVICE)->GetSize().GetWidth(),
              choice(ID_DEVICE)->GetTextExtent(typical).GetWidth());
}

TEST_F(ShellTest, OptionalSetupPageStartsWithItsDefaults) {
    openFrame();
    EXPECT_EQ(choice(ID_FILTER)->GetStringSelection(), "RRC 0.2 + SINC");
    EXPECT_EQ(choice(ID_FILTER)->GetString(0), "RRC 0.2");
    EXPECT_EQ(field(ID_VCTCXO)->GetValue(), "451");
    EXPECT_EQ(field(ID_DEVIATION)->GetValue(), "2944");
    EXPECT_FALSE(check(ID_USE_DATA_FILE)->GetValue());
    EXPECT_EQ(dataGauge()->GetValue(), 0);
    // The same id as the Function Image gauge on the first page. A search by id from the frame can
    // therefore give only one of the two, so tests reach them through fiGauge() and dataGauge().
    EXPECT_EQ(dataGauge()->GetId(), ID_GAUGE);
    EXPECT_TRUE(probe().dataFile().path().empty());
    EXPECT_FALSE(probe().dataLoaded());
    const std::vector<wxString> boxes = {"Pukse shaping filter", "VCTCXO", "Deviation", "Data File"};
    EXPECT_EQ(staticBoxLabels(pageOf(frame, 1)), boxes);
}

TEST_F(ShellTest, ReflashPageIsLaidOut) {
    openFrame();
    wxWindow* page = pageOf(frame, 2);
    // "panel" is the name wxPanel takes when its creator passes none.
    EXPECT_EQ(page->GetName(), "panel");
    const std::vector<wxString> boxes = {"Device", "Firmware", "Flash Device", "Log"};
    EXPECT_EQ(staticBoxLabels(page), boxes);
    EXPECT_EQ(flashGauge()->GetId(), ID_FLASH_GAUGE);
    EXPECT_EQ(flashGauge()->GetRange(), 100);
    EXPECT_TRUE(reflashLog()->IsEmpty());
    EXPECT_TRUE(reflashLog()->IsMultiLine());
    EXPECT_FALSE(reflashLog()->IsEditable());
    EXPECT_EQ(picker(ID_FIRMWARE_PICKER)->GetId(), ID_FIRMWARE_PICKER);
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
        // The search starts at the frame and goes down through all three pages, so controls on
        // pages that are not showing are found without switching to them.
        wxWindow* control = wxWindow::FindWindowById(c.id, frame);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(tipOf(control), c.tip);
        // Choices, text fields and pickers have no caption of their own, so their rows carry
        // nullptr and only the tooltip is compared.
        if (c.label) {
            EXPECT_EQ(control->GetLabel(), c.label);
        }
    }
    EXPECT_EQ(tipOf(configLog()), "Log window");
    EXPECT_EQ(tipOf(reflashLog()), "Log window");
    // The counter-example: a control without a tooltip must come out empty, which shows that tipOf
    // does not report a tip where there is none.
    EXPECT_EQ(tipOf(fiGauge()), "");

    struct Picker {
        wxFilePickerCtrl* picker;
        const char* message;
        const char* wildcard;
    };
    const Picker pickers[] = {{picker(ID_FI_PICKER), "Function Image!", "*.h"},
                              {picker(ID_DATA_PICKER), "Data File!", "*.txt"},
                              {picker(ID_FIRMWARE_PICKER), "binary File!", "*.bin"}};
    for (const Picker& p : pickers) {
        SCOPED_TRACE(p.message);
        EXPECT_TRUE(p.picker->HasFlag(wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_CHANGE_DIR));
        EXPECT_NE(p.picker->GetTextCtrl(), nullptr);
        // Its browse button opens the file dialog with the picker's texts.
        SeenFileDialog seen;
        // A synthetic click needs both the button's id and the button as event object, as a real
        // click would carry, so that handlers bound by id or looking at the sender treat it alike.
        wxCommandEvent click(wxEVT_BUTTON, p.picker->GetPickerCtrl()->GetId());
        click.SetEventObject(p.picker->GetPickerCtrl());
        // ProcessEvent runs the handler at once, so the modal dialog opens and is answered inside
        // the macro. The answer is Cancel: the dialog's texts are recorded and no file gets
        // picked.
        wxTEST_DIALOG(p.picker->GetPickerCtrl()->GetEventHandler()->ProcessEvent(click),
                      ExpectFile("", &seen, wxID_CANCEL));
        EXPECT_EQ(seen.message, p.message);
        EXPECT_EQ(seen.wildcard, p.wildcard);
        // Masking drops any other style bits, and comparing with the full set demands that all
        // three of these are present, not just one of them.
        EXPECT_EQ(seen.style & (wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR),
                  long(wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_CHANGE_DIR));
    }
}

// The five fields: digits-only validators bound to strings of the frame, which hold the field's
// text and take it back.
TEST_F(ShellTest, NumericFieldsHaveDigitValidatorsBoundToTheirTexts) {
    openFrame();
    for (const int id : {ID_HEADER_LENGTH, ID_DATA_LENGTH, ID_FRAMES, ID_VCTCXO, ID_DEVIATION}) {
        SCOPED_TRACE(id);
        wxTextCtrl* text = field(id);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->HasFlag(wxTE_PROCESS_ENTER));
        // GetValidator returns the base class; the cast both gives access to the filter style and
        // fails the test if the field carries another kind of validator.
        auto* validator = dynamic_cast<wxTextValidator*>(text->GetValidator());
        ASSERT_NE(validator, nullptr);
        // Equality, not a bit test: any further filter flag would change what can be typed and
        // fails here.
        EXPECT_EQ(validator->GetStyle(), long(wxFILTER_DIGITS));
        // The bound string holds what the field shows: written back, the field is unchanged.
        const wxString initial = text->GetValue();
        validator->TransferToWindow();
        EXPECT_EQ(text->GetValue(), initial);
        // Taken from the field, it gives the field's text back.
        text->ChangeValue("77");
        // Stores "77" in the bound string. The field is then set to "1", so the "77" read at the
        // end can only have come back out of that string; a validator bound to nothing would leave
        // the "1" standing.
        validator->TransferFromWindow();
        text->ChangeValue("1");
        validator->TransferToWindow();
        EXPECT_EQ(text->GetValue(), "77");
    }
}

// Enter reads the text as a decimal number, limits it to the field's range, writes the result back
// and reports it on the status line. The rows cover both ends of the ranges, empty text and
// numbers far too long for any integer type.
TEST_F(ShellTest, EnterNormalisesEachNumericField) {
    openFrame();
    struct Case {
        int id;
        const char* typed;
        const char* shown;
        const char* status;
    };
    // Empty text counts as 0 and is then limited like any number, so the header length becomes 5
    // while the data length stays 0. "0042" must give 42; read as octal it would give 34. The
    // 23-digit rows exceed 64 bits and must end at the upper limit rather than wrap to some small
    // value.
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
    // All rows run in one frame, so each field keeps the result of its last row. The settings
    // check after the loop depends on that: reordering the rows or adding one at the end of a
    // group can change the expected bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " '" + c.typed + "'");
        enterText(frame, c.id, c.typed);
        auto* field = findControl<wxTextCtrl>(frame, c.id);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetValue(), c.shown);
        EXPECT_EQ(statusText(*frame), c.status);
    }
    // The values of the last Enter of each field are the ones Start sends.
    EXPECT_EQ(hex(probe().collectDemoSettings().bytes, 16),
              "FE 1F FF FF FF 01 00 00 04 01 01 03 FF 0F FF 00");
}

TEST_F(ShellTest, CollectedSettingsOnDefaults) {
    openFrame();
    // Reading the expected bytes in order: 05 header length, 01 00 data length 256, 00 0A ten
    // frames, 01 frame type, 00 mode, 00 baud entry, 04 frequency entry, two 01 bytes for
    // scrambler and filter, 01 C3 VCTCXO 451, 0B 80 deviation 2944, 00 for no data file.
    EXPECT_EQ(hex(probe().collectDemoSettings().bytes, 16),
              "05 01 00 00 0A 01 00 00 04 01 01 01 C3 0B 80 00");
}

// Values typed without Enter and choices from both pages, 16-bit fields big-endian; every
// field shows its normalised value afterwards.
TEST_F(ShellTest, CollectedSettingsTakeEveryControlOfBothPages) {
    openFrame();
    typeText(frame, ID_HEADER_LENGTH, "200");
    // 4660 is 0x1234, whose two bytes differ, so swapped bytes would show up as 34 12. The
    // deviation 258, 0x0102, serves the same purpose further along.
    typeText(frame, ID_DATA_LENGTH, "4660");
    typeText(frame, ID_FRAMES, "070000");
    chooseEntry(frame, ID_FRAME_TYPE, 0);
    // Mode 5, TX RAW, disables the header length, the frame type and the scrambler. The 200 and
    // type 0 entered before it, and the scrambler switched off after it, must all still reach the
    // block.
    chooseEntry(frame, ID_MODE, 5);
    chooseEntry(frame, ID_BAUD, 1);
    chooseEntry(frame, ID_FREQUENCY, 21);
    setCheckBox(frame, ID_SCRAMBLE, false);
    chooseEntry(frame, ID_FILTER, 0);
    typeText(frame, ID_VCTCXO, "1023");
    typeText(frame, ID_DEVIATION, "258");
    setCheckBox(frame, ID_USE_DATA_FILE, true);

    EXPECT_EQ(hex(probe().collectDemoSettings().bytes, 16),
              "C8 12 34 FF FF 00 05 01 15 00 00 03 FF 01 02 01");
    // Collecting normalises the fields as Enter does: "070000" is 70000, above the limit, so FF FF
    // is sent and the field is rewritten to match what was sent.
    EXPECT_EQ(field(ID_FRAMES)->GetValue(), "65535");
}

// In TX PRBS the five controls are disabled, yet their values are still collected.
TEST_F(ShellTest, DisabledControlsAreStillCollected) {
    openFrame();
    chooseEntry(frame, ID_MODE, 2);
    // The header length is already disabled by the mode when it gets its 7, and the first byte
    // below is still 07. Mode 2 shows as the 02 in the seventh byte; everything else keeps its
    // default.
    typeText(frame, ID_HEADER_LENGTH, "7");
    EXPECT_EQ(hex(probe().collectDemoSettings().bytes, 16),
              "07 01 00 00 0A 01 02 00 04 01 01 01 C3 0B 80 00");
}

TEST_F(ShellTest, ModeEnablesItsControls) {
    openFrame();
    struct Case {
        int mode;
        const char* name;
        bool header, data, frames, frameType, scramble;
    };
    // The order of the rows is part of the test. Header and data length start out disabled in RX
    // RTCM, so TX RTCM comes first to show them being enabled. The modes after it switch controls
    // off, and the second TX RTCM row at the end shows that each of the five comes back.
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
        // The remembered mode is the index in the choice, the same number that goes into the
        // settings block.
        EXPECT_EQ(probe().remembered().mode, c.mode);
        EXPECT_EQ(statusText(*frame), wxString("Selected mode ") + c.name);
        EXPECT_EQ(field(ID_HEADER_LENGTH)->IsEnabled(), c.header);
        EXPECT_EQ(field(ID_DATA_LENGTH)->IsEnabled(), c.data);
        EXPECT_EQ(field(ID_FRAMES)->IsEnabled(), c.frames);
        EXPECT_EQ(choice(ID_FRAME_TYPE)->IsEnabled(), c.frameType);
        EXPECT_EQ(check(ID_SCRAMBLE)->IsEnabled(), c.scramble);
        // Never touched by the mode.
        EXPECT_TRUE(choice(ID_BAUD)->IsEnabled());
        EXPECT_TRUE(field(ID_VCTCXO)->IsEnabled());
    }
}

TEST_F(ShellTest, ChoicesAndCheckBoxesReportOnTheStatusLine) {
    openFrame();
    struct Case {
        std::function<void()> act;
        const char* status;
        // A function and not a value, because it has to be read after act() has run; a value
        // stored in the table would be the one from before the change.
        std::function<int()> remembered;
        int expected;
    };
    // The rows share one frame and build on each other. The scrambler starts ticked and the data
    // file box unticked, so each is first moved away from its default and then back, which makes
    // both rows of a pair a real change.
    const Case cases[] = {
        {[&] { chooseEntry(frame, ID_FRAME_TYPE, 0); }, "Selected frame Type 0",
         [&] { return probe().remembered().frameType; }, 0},
        {[&] { chooseEntry(frame, ID_BAUD, 1); }, "Selected baud rate 9600",
         [&] { return probe().remembered().baud; }, 1},
        {[&] { chooseEntry(frame, ID_FREQUENCY, 12); }, "Selected frequency 351.25 MHz",
         [&] { return probe().remembered().frequency; }, 12},
        {[&] { setCheckBox(frame, ID_SCRAMBLE, false); }, "Scrambler Off",
         [&] { return probe().remembered().scrambler; }, 0},
        {[&] { setCheckBox(frame, ID_SCRAMBLE, true); }, "Scrambler On",
         [&] { return probe().remembered().scrambler; }, 1},
        {[&] { chooseEntry(frame, ID_FILTER, 0); }, "Selected RRC 0.2 pulse shaping filter.",
         [&] { return probe().remembered().filter; }, 0},
        {[&] { setCheckBox(frame, ID_USE_DATA_FILE, true); }, "Using data file",
         [&] { return probe().remembered().useDataFile; }, 1},
        {[&] { setCheckBox(frame, ID_USE_DATA_FILE, false); }, "Not using data file",
         [&] { return probe().remembered().useDataFile; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        c.act();
        EXPECT_EQ(statusText(*frame), c.status);
        EXPECT_EQ(c.remembered(), c.expected);
    }
}

TEST_F(ShellTest, DataFilePickIsRemembered) {
    openFrame();
    // The state of a data file that was loaded earlier: flag set and gauge full. Without it the
    // two resets checked below would pass even if the pick did nothing, since both start out
    // cleared.
    probe().setLoaded(false, true);
    dataGauge()->SetValue(100);
    const std::string path = inWorkDir("values.txt");
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the pick looks at it.
    std::ofstream(path) << "0x01\n";
    pickFile(frame, ID_DATA_PICKER, path);
    EXPECT_EQ(probe().dataFile().path(), path);
    EXPECT_EQ(dataGauge()->GetValue(), 0);
    EXPECT_FALSE(probe().dataLoaded());
    EXPECT_EQ(statusText(*frame), "Data File Selected: " + path);
}

TEST_F(ShellTest, PickingAFreePortOpensIt) {
    Pty pty;
    openFrame(pty.path());
    // Entry 0 is already selected after start-up, but its port is still closed; the choice event
    // is what opens it, even though the selection does not change.
    chooseEntry(frame, ID_DEVICE, 0);
    EXPECT_TRUE(probe().portOpen());
    EXPECT_EQ(statusText(*frame), "Selected device " + pty.path());
    // Picking the open port again closes it and opens it again.
    chooseEntry(frame, ID_DEVICE, 0);
    EXPECT_TRUE(probe().portOpen());
    EXPECT_EQ(choice(ID_DEVICE)->GetSelection(), 0);
}

// A port that will not open, held by another program or refused by its permissions: the box
// carries the serial layer's explanation and the pick returns to the port that last opened.
TEST_F(ShellTest, PickingAPortThatWillNotOpenReturnsToTheLastGoodOne) {
    Pty free;
    Pty held;
    // The test takes the port before the frame exists, so the program meets a port that is already
    // in use.
    ASSERT_TRUE(held.hold());
    Pty refused;
    ASSERT_EQ(chmod(refused.path().c_str(), 0), 0);
    struct Case {
        const char* what;
        // A reference, so the rows use the very ports that were held or had their permissions
        // removed above; those objects have to outlive the table.
        const Pty& port;
        wxString reason;  // how the box's text goes on after its lead; empty: not tried
        wxString command;  // what it must tell the operator to run
    };
    // Root opens whatever the permissions say.
    const bool mayBeRefused = geteuid() != 0;
    const Case cases[] = {
        {"held by another program", held, wxString::FromUTF8(held.heldText()), ""},
        // The pty's group depends on how /dev/pts is mounted; the command is what counts.
        {"refused", refused,
         mayBeRefused ? "No permission to use " + wxString(refused.path()) +
                            ". Add your user to the group \""
                      : wxString(),
         "sudo usermod -aG "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run as root, the refused row has no reason to compare and is skipped, because the port
        // would open and no box would appear.
        if (c.reason.empty()) continue;
        // The good port is listed first and the bad one second, so entry 0 is where the selection
        // must return to and entry 1 is the pick that fails.
        openFrame(free.path() + ":" + c.port.path());
        chooseEntry(frame, ID_DEVICE, 0);
        ASSERT_TRUE(probe().portOpen());

        SeenMessage box;
        // The message box is modal and would block the test for good; the macro answers it and
        // records its text, caption and style in box.
        wxTEST_DIALOG(chooseEntry(frame, ID_DEVICE, 1), ExpectMessage(&box));
        EXPECT_EQ(box.count, 1);
        EXPECT_EQ(box.caption, "Error opening port");
        // Only the start is compared, since the refused text goes on with a group name that
        // differs between systems.
        EXPECT_TRUE(box.message.StartsWith("Check the port is available\n\n" + c.reason))
            << box.message.utf8_string();
        EXPECT_TRUE(box.message.Contains(c.command)) << box.message.utf8_string();
        EXPECT_TRUE(box.style & wxICON_EXCLAMATION);
        EXPECT_TRUE(box.style & wxOK);
        EXPECT_TRUE(box.style & wxSTAY_ON_TOP);
        EXPECT_TRUE(box.style & wxCENTRE);

        EXPECT_EQ(statusText(*frame), "Error opening port ");
        EXPECT_EQ(choice(ID_DEVICE)->GetSelection(), 0);
        EXPECT_EQ(probe().portName(), free.path());
        // The choice and the port name go back to the good port, but that port is not opened
        // again: it was closed to make way for the failed one. The operator has to pick it once
        // more before using it.
        EXPECT_FALSE(probe().portOpen());
        closeFrame();
    }
}

TEST_F(ShellTest, ClosingTheWindowReleasesThePort) {
    Pty pty;
    openFrame(pty.path());
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(probe().portOpen());
    // A failed hold is the expected result here and proves that the port is really taken while the
    // frame is open. Only then does the successful hold after closeFrame show that closing let go
    // of it.
    EXPECT_FALSE(pty.hold());  // the program holds the port
    closeFrame();
    EXPECT_TRUE(pty.hold());
}

// No port ever opened: a failed pick falls back to entry 0.
TEST_F(ShellTest, FailedFirstPickFallsBackToTheFirstEntry) {
    Pty free;
    // The second path does not exist. It is listed all the same, and the failure appears only when
    // the entry is picked.
    openFrame(free.path() + ":/dev/zeravel-test-missing");
    SeenMessage box;
    wxTEST_DIALOG(chooseEntry(frame, ID_DEVICE, 1), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Error opening port");
    EXPECT_EQ(choice(ID_DEVICE)->GetSelection(), 0);
    EXPECT_EQ(probe().portName(), free.path());
    // Falling back moves only the selection and the name. Entry 0 is not opened in place of the
    // port that failed.
    EXPECT_FALSE(probe().portOpen());
}

// Keys through the X server: the validator refuses a letter, Enter reaches the handler.
TEST_F(ShellTest, TypedKeysGoThroughTheValidatorAndEnter) {
    openFrame();
    frame->Raise();
    wxTextCtrl* frames = field(ID_FRAMES);
    frames->SetFocus();
    // Simulated keys go to whichever window has the X focus, and focus arrives through events.
    // Typing before that would send the keys elsewhere.
    ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == frames; }));
    // Selecting the default "10" makes the first key replace it; otherwise the new digits would be
    // added to the old ones.
    frames->SelectAll();
    wxUIActionSimulator keys;
    // The validator drops the "a", leaving "70000", and Enter limits that to 65535. The one result
    // therefore needs both the filter and the handler to have worked.
    keys.Text("7a0000");
    keys.Char(WXK_RETURN);
    EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == "Set number of frames to 65535"; }))
        << statusText(*frame).utf8_string();
    EXPECT_EQ(frames->GetValue(), "65535");
}

namespace {

// Everything logged through the toolkit while it is the log target, errors included.
class RecordingLog : public wxLog {
public:
    // Installs itself and keeps the target it replaces; SetActiveTarget hands that one back
    // without deleting it.
    RecordingLog() : previous_(wxLog::SetActiveTarget(this)) {}
    // Restoring the old target is required: the toolkit would otherwise keep a pointer to a
    // destroyed object. Being a destructor, it also runs when a failed ASSERT leaves the test
    // early.
    ~RecordingLog() override { wxLog::SetActiveTarget(previous_); }
    std::vector<wxString> messages;

protected:
    // Called with the finished text of each message. The level is ignored, so a warning or
    // information message counts as much as an error, and nothing is shown or passed on to the
    // previous target.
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
    // create_directory makes one level at a time, so "a" has to come before "a/b".
    for (const char* folder : {"a", "a/b", "c"}) fs::create_directory(inWorkDir(folder));
    const sim::SamplePaths samples = sim::writeSamples(workDir());
    fs::copy_file(samples.functionImage, inWorkDir("a/image.h"));
    fs::copy_file(samples.dataFile, inWorkDir("a/b/values.txt"));
    fs::copy_file(samples.firmware, inWorkDir("c/fw.bin"));
    openFrame();
    frame->Raise();
    struct Case {
        int page;
        int picker;
        std::string typed;
        std::string file;  // what it names, in the working folder left by the case before
        const char* status;
        std::function<std::string()> picked;
    };
    // The rows must stay in this order. The first pick moves the working folder to "a", and only
    // from there does "b/values.txt" name a/b/values.txt. Each expected file is a whole path, also
    // where the typed one is relative.
    const Case cases[] = {
        {0, ID_FI_PICKER, inWorkDir("a/image.h"), inWorkDir("a/image.h"), "FI Selected: ",
         [&] { return probe().functionImage().path(); }},
        // Relative to the working folder, which the pick before has moved.
        {1, ID_DATA_PICKER, "b/values.txt", inWorkDir("a/b/values.txt"),
         "Data File Selected: ", [&] { return probe().dataFile().path(); }},
        {2, ID_FIRMWARE_PICKER, inWorkDir("c/fw.bin"), inWorkDir("c/fw.bin"), "Selected: ",
         [&] { return probe().binaryFile().path(); }},
    };
    wxUIActionSimulator keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A control on a hidden page cannot take the keyboard focus, so the page is brought to the
        // front first.
        notebookOf(frame)->SetSelection(size_t(c.page));
        wxTextCtrl* field = picker(c.picker)->GetTextCtrl();
        field->SetFocus();
        ASSERT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == field; }));
        // Taken anew for each row, because the pick of the row before has changed the working
        // folder and this is the value that must hold while typing.
        const std::string folder = fs::current_path().string();
        const std::string picked = c.picked();
        // A marker no handler writes, so any status message sent while the path is incomplete
        // shows up as a difference.
        frame->SetStatusText("before");
        RecordingLog log;
        // Types all but the last character. Some of these prefixes already exist on disk, such as
        // the one ending in "a" or the single "b", but they are folders and so must not count as
        // picks.
        for (size_t n = 1; n < c.typed.size(); ++n) {
            const std::string typed = c.typed.substr(0, n);
            keys.Text(c.typed.substr(n - 1, 1).c_str());
            // Waiting for the character to appear comes before the four checks; without it they
            // could run before the key was handled and would prove nothing.
            ASSERT_TRUE(pumpUntil([&] { return field->GetValue() == typed; }))
                << "the field shows " << field->GetValue().utf8_string();
            ASSERT_EQ(log.messages, std::vector<wxString>()) << "after " << typed;
            ASSERT_EQ(fs::current_path().string(), folder) << "after " << typed;
            ASSERT_EQ(statusText(*frame), "before") << "after " << typed;
            ASSERT_EQ(c.picked(), picked) << "after " << typed;
        }
        keys.Text(c.typed.substr(c.typed.size() - 1).c_str());
        // The last character completes the name and the pick follows without Enter. The status
        // line shows the whole path, so for "b/values.txt" it ends in a/b/values.txt under the
        // test's folder.
        EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == c.status + c.file; }))
            << statusText(*frame).utf8_string();
        EXPECT_EQ(log.messages, std::vector<wxString>());
        EXPECT_EQ(c.picked(), c.file);
        EXPECT_EQ(fs::current_path().string(), fs::path(c.file).parent_path().string());
        // Waited for separately, as the field may be rewritten after the status line has changed.
        // In the relative row this is where the typed text gives way to the whole path.
        EXPECT_TRUE(pumpUntil([&] { return picker(c.picker)->GetPath() == c.file; }))
            << picker(c.picker)->GetPath().utf8_string();
    }
    // The receive log lands in the folder of the last pick.
    probe().openRxLog();
    EXPECT_TRUE(fs::exists(inWorkDir("c/rx_log.txt")));
}
