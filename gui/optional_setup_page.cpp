// The Optional Setup page: filter, VCTCXO, deviation and the data file pick (its Load is in
// loads.cpp).
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "gui/page_layout.h"
#include "core/transfer/data_file.h"
#include "core/transfer/file_path_wx.h"

wxPanel* TopFrame::BuildOptionalSetupPage(wxNotebook* parent) {
    auto* panel = new wxPanel(parent);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row1, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    top->Add(row2, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    panel->SetSizer(top);
    Centre(wxBOTH);

    vctcxoText = "451";
    deviationText = "2944";

    filterChoice = AddSettingBox(panel, row1, "Pukse shaping filter", [&](wxWindow* box) {
        return NewChoice(box, ID_FILTER, filterNames, 1, "Select the Tx/Rx pulse shaping filter");
    });
    vctcxoField = AddSettingBox(panel, row1, "VCTCXO", [&](wxWindow* box) {
        return NewNumberField(box, ID_VCTCXO, vctcxoText, &vctcxoText, "Set VCTCXO");
    });
    deviationField = AddSettingBox(panel, row1, "Deviation", [&](wxWindow* box) {
        return NewNumberField(box, ID_DEVIATION, deviationText, &deviationText,
                              "Set the Deviation");
    });

    auto* dataBox = new wxStaticBoxSizer(wxHORIZONTAL, panel, "Data File");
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
    return panel;
}

void TopFrame::OnFilterChosen(wxCommandEvent&) {
    filterIndex = uint8_t(filterChoice->GetSelection());
    SetStatusText("Selected " + filterChoice->GetStringSelection() + " pulse shaping filter.");
}

void TopFrame::OnVctcxoEntered(wxCommandEvent&) {
    NormalizeVctcxo();
    SetStatusText("Set VCTCXO to " + vctcxoText);
}

void TopFrame::OnDeviationEntered(wxCommandEvent&) {
    NormalizeDeviation();
    SetStatusText("Set Deviation to " + deviationText);
}

void TopFrame::OnUseDataFileToggled(wxCommandEvent&) {
    useDataFile = useDataFileBox->GetValue() ? 1 : 0;
    SetStatusText(useDataFile ? "Using data file" : "Not using data file");
}

void TopFrame::OnDataFilePicked(wxFileDirPickerEvent& event) {
    if (BusyWith(TransferKind::Data)) return;
    const std::optional<wxString> path = TakePick(dataPicker, event.GetPath());
    if (!path) return;
    // The file is read at each Load, not now.
    dataFile->setPath(filePath(*path));
    dataGauge->SetValue(0);
    dataLoaded = false;
    dataGauge->SetRange(100);
    SetStatusText("Data File Selected: " + *path);
}
