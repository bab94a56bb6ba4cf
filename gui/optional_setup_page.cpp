/*
 * Lets the operator set the filter, VCTCXO, deviation and data file for a demonstration, and sends
 * that file to the board. The handlers copy control values into settings_, which the Configuration
 * page shares, and CollectSettings copies them again on demand. A pick stores the path; Load reads
 * the file, opens the port and hands loadData to the host's worker. The end comes back through the
 * TransferPage methods, which update the gauge, the log and dataLoaded_.
 */
#include "gui/optional_setup_page.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "core/demo/setting_names.h"
#include "core/protocol/reply_text.h"
#include "core/protocol/slow_link.h"
#include "core/transfer/data_file.h"
#include "core/transfer/file_path_wx.h"
#include "gui/control_ids.h"
#include "gui/page_layout.h"

// clang-format off
wxBEGIN_EVENT_TABLE(OptionalSetupPage, wxPanel)
    EVT_CHOICE(ID_FILTER, OptionalSetupPage::OnFilterChosen)
    EVT_TEXT_ENTER(ID_VCTCXO, OptionalSetupPage::OnVctcxoEntered)
    EVT_TEXT_ENTER(ID_DEVIATION, OptionalSetupPage::OnDeviationEntered)
    EVT_CHECKBOX(ID_USE_DATA_FILE, OptionalSetupPage::OnUseDataFileToggled)
    EVT_FILEPICKER_CHANGED(ID_DATA_PICKER, OptionalSetupPage::OnDataFilePicked)
    EVT_BUTTON(ID_LOAD_DATA, OptionalSetupPage::OnLoadDataFile)
wxEND_EVENT_TABLE()
// clang-format on

OptionalSetupPage::OptionalSetupPage(wxNotebook* parent, PageHost& host,
                                     DemoSettingsInput& settings)
    : wxPanel(parent), host_(host), settings_(settings), dataFile(std::make_unique<DataFile>()) {
    Build();
}

// Defined here because the header only forward-declares DataFile, and the unique_ptr needs the
// complete type to delete it.
OptionalSetupPage::~OptionalSetupPage() = default;

void OptionalSetupPage::Build() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row1, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    top->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    SetSizer(top);

    // Selection 1 preselects the second name in kFilterNames. settings_.filter takes that
    // zero-based position, so reordering the names changes what is sent.
    filterChoice = AddSettingBox(this, row1, "Pukse shaping filter", [&](wxWindow* box) {
        return NewChoice(box, ID_FILTER, namesOf(kFilterNames), 1,
                         "Select the Tx/Rx pulse shaping filter");
    });
    vctcxoField = AddSettingBox(this, row1, "VCTCXO", [&](wxWindow* box) {
        return NewNumberField(box, ID_VCTCXO, vctcxoText, &vctcxoText, "Set VCTCXO");
    });
    deviationField = AddSettingBox(this, row1, "Deviation", [&](wxWindow* box) {
        return NewNumberField(box, ID_DEVIATION, deviationText, &deviationText,
                              "Set the Deviation");
    });

    auto* dataBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Data File");
    // Controls in the box are children of the static box, not of the page. The window tree owns
    // them, so nothing here deletes the raw pointers.
    wxWindow* dataParent = dataBox->GetStaticBox();
    useDataFileBox = new wxCheckBox(dataParent, ID_USE_DATA_FILE, "Select", wxDefaultPosition,
                                    wxDefaultSize, wxCHK_2STATE);
    useDataFileBox->SetValue(false);
    useDataFileBox->SetToolTip("Use data file");
    auto* selectLine = new wxBoxSizer(wxHORIZONTAL);
    selectLine->Add(useDataFileBox, 0, wxTOP, 5);

    dataPicker = NewFilePicker(dataParent, ID_DATA_PICKER, "Data File!", "*.txt",
                               "Select a data file");
    dataGauge = NewGauge(dataParent, ID_GAUGE);
    auto* column = new wxBoxSizer(wxVERTICAL);
    AddPickerColumn(column, dataPicker, dataGauge,
                    NewButton(dataParent, ID_LOAD_DATA, "Load", "Load the data file"));
    dataBox->Add(selectLine, 0, wxEXPAND | wxALL, 5);
    dataBox->Add(column, 1, wxEXPAND | wxALL, 5);
    row2->Add(dataBox, 1, wxLEFT | wxRIGHT | wxTOP, 5);
}

// normalizeField writes the bounded value back to both vctcxoText and the field, so text, control
// and setting agree afterwards. It uses ChangeValue, which raises no text event.
void OptionalSetupPage::NormalizeVctcxo() {
    settings_.vctcxo = uint16_t(normalizeField(vctcxoField, vctcxoText, kVctcxoLimits));
}

void OptionalSetupPage::NormalizeDeviation() {
    settings_.deviation =
        uint16_t(normalizeField(deviationField, deviationText, kDeviationLimits));
}

// Rereads the four settings controls, because a number typed without Enter has raised no handler
// and settings_ still holds the earlier one.
void OptionalSetupPage::CollectSettings() {
    settings_.filter = filterChoice->GetSelection();
    NormalizeVctcxo();
    NormalizeDeviation();
    settings_.useDataFile = useDataFileBox->GetValue();
}

void OptionalSetupPage::OnFilterChosen(wxCommandEvent&) {
    settings_.filter = filterChoice->GetSelection();
    host_.Status("Selected " + filterChoice->GetStringSelection() + " pulse shaping filter.");
}

void OptionalSetupPage::OnVctcxoEntered(wxCommandEvent&) {
    NormalizeVctcxo();
    host_.Status("Set VCTCXO to " + vctcxoText);
}

void OptionalSetupPage::OnDeviationEntered(wxCommandEvent&) {
    NormalizeDeviation();
    host_.Status("Set Deviation to " + deviationText);
}

void OptionalSetupPage::OnUseDataFileToggled(wxCommandEvent&) {
    settings_.useDataFile = useDataFileBox->GetValue();
    host_.Status(settings_.useDataFile ? "Using data file" : "Not using data file");
}

// Text that names no file leaves the previous path, gauge and loaded flag as they were. An
// accepted pick clears the flag, even when it names the same path again.
void OptionalSetupPage::OnDataFilePicked(wxFileDirPickerEvent& event) {
    if (host_.BusyWith(TransferKind::Data)) return;
    const std::optional<wxString> path = host_.TakePick(dataPicker, event.GetPath());
    if (!path) return;
    // The file is read at each Load, not now.
    dataFile->setPath(filePath(*path));
    dataGauge->SetValue(0);
    dataLoaded_ = false;
    dataGauge->SetRange(100);
    host_.Status("Data File Selected: " + *path);
}

// A press while the data load runs cancels it and goes no further. Otherwise the file is read
// before the port is opened, so an unreadable file stops here. The gauge shows 25 for the read, 0
// after a failure, and 100 once ShowTransferEnd reports success.
void OptionalSetupPage::OnLoadDataFile(wxCommandEvent&) {
    if (host_.CancelOrBusy(TransferKind::Data)) return;
    if (!host_.MayLoad(!dataFile->path().empty(), "No data file selected!",
                       "Please select a data file.", "the data file"))
        return;
    dataGauge->SetValue(25);
    host_.Status("Loading the data file... ");
    // A file that cannot be read is not sent as an empty one.
    if (dataFile->read() != 0) {
        dataGauge->SetValue(0);
        dataLoaded_ = false;
        host_.Status("Could not read the data file!");
        host_.ShowErrorDialog("Error", "Could not read the data file!");
        return;
    }
    host_.AppendConfigLog(wxString::Format("%d bytes to load\n", int(dataFile->count())));
    if (!host_.OpenForLoad(dataGauge)) return;
    // The worker reads *dataFile while this runs. OnDataFilePicked refuses picks during this
    // transfer, so the path stays put until it ends.
    host_.RunTransfer(TransferKind::Data, [this](const TransferHooks& hooks) {
        return host_.Session().loadData(*dataFile, hooks);
    });
}

// The button is not kept as a member; FindWindow searches nested children, so it is found inside
// the static box.
wxWindow* OptionalSetupPage::LoadButton() { return FindWindow(ID_LOAD_DATA); }

void OptionalSetupPage::ShowLoadStarted() { host_.AppendConfigLog("Data file loading started...\n"); }

void OptionalSetupPage::ShowCancelled(const wxString& text) {
    host_.AppendConfigLog(text + "\n");
    // Whatever the board had before, it now holds part of a load.
    dataLoaded_ = false;
}

void OptionalSetupPage::ShowVerdict(bool loaded) {
    dataGauge->SetValue(loaded ? 100 : 0);
    dataLoaded_ = loaded;
}

void OptionalSetupPage::ShowTransferEnd(const Outcome& outcome) {
    host_.FollowPort();
    // Set before either early return, so a failed outcome clears the flag whichever branch shows
    // it.
    dataLoaded_ = outcome.ok();
    // Only a failure at the request step can end here. A port lost later in the load goes on to
    // the verdict text and ShowLoadFailure.
    if (outcome.step == Step::LoadDataReq && host_.ShowRequestFailure(outcome)) {
        dataGauge->SetValue(0);
        return;
    }
    // The board's verdict, as the log has always shown it.
    const wxString verdict = reply_text::dataVerdictText(outcome);
    if (!verdict.empty()) host_.AppendConfigLog(verdict);
    if (!outcome.ok()) {
        host_.ShowLoadFailure("Failed to load the data file!\n", dataGauge);
        return;
    }
    dataGauge->SetValue(75);
    host_.Status("Data file loaded");
    dataGauge->SetValue(100);
    host_.AppendConfigLog(wxString::FromUTF8(slowLinkText(outcome.figures)));
}
