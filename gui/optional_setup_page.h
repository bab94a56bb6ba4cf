// The Optional Setup page: filter, VCTCXO, deviation, and the data file with its Load, which
// runs on the frame's worker and reports in the Configuration page's log.
#pragma once

#include <memory>

#include <wx/panel.h>

#include "core/demo/demo_settings.h"
#include "gui/page_host.h"

class DataFile;
class wxCheckBox;
class wxChoice;
class wxFileDirPickerEvent;
class wxFilePickerCtrl;
class wxGauge;
class wxNotebook;
class wxTextCtrl;

class OptionalSetupPage : public wxPanel, public TransferPage {
public:
    // `settings` is the frame's, shared with the Configuration page.
    OptionalSetupPage(wxNotebook* parent, PageHost& host, DemoSettingsInput& settings);
    ~OptionalSetupPage() override;

    // Writes this page's fields, normalised, into the shared settings.
    void CollectSettings();
    bool dataLoaded() const { return dataLoaded_; }
    void SetDataLoaded(bool loaded) { dataLoaded_ = loaded; }
    // The board's own DataLoaded or DataLoadFailed, read by the poll.
    void ShowVerdict(bool loaded);

    // TransferPage: the data Load.
    wxGauge* TransferGauge() override { return dataGauge; }
    wxWindow* LoadButton() override;
    void ShowLoadStarted() override;
    void ShowCancelled(const wxString& text) override;
    void ShowTransferEnd(const Outcome& outcome) override;

private:
    friend class TopFrameProbe;

    void Build();
    void NormalizeVctcxo();
    void NormalizeDeviation();

    void OnFilterChosen(wxCommandEvent& event);
    void OnVctcxoEntered(wxCommandEvent& event);
    void OnDeviationEntered(wxCommandEvent& event);
    void OnUseDataFileToggled(wxCommandEvent& event);
    void OnDataFilePicked(wxFileDirPickerEvent& event);
    void OnLoadDataFile(wxCommandEvent& event);

    PageHost& host_;
    DemoSettingsInput& settings_;

    wxChoice* filterChoice = nullptr;
    wxTextCtrl* vctcxoField = nullptr;
    wxTextCtrl* deviationField = nullptr;
    wxCheckBox* useDataFileBox = nullptr;
    wxFilePickerCtrl* dataPicker = nullptr;
    wxGauge* dataGauge = nullptr;

    wxString vctcxoText = "451";
    wxString deviationText = "2944";

    std::unique_ptr<DataFile> dataFile;
    bool dataLoaded_ = false;

    wxDECLARE_EVENT_TABLE();
};
