// The Configuration page: device, radio settings, the Function Image and its Load, Start and
// Stop, the log window and the receive log file. Its Load runs on the frame's worker; replies
// the frame's poll reads for this page come in through the Show... calls.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/panel.h>

#include "core/demo/demo_settings.h"
#include "core/log/log_bound.h"
#include "core/log/rx_log_writer.h"
#include "core/protocol/ports.h"
#include "gui/page_host.h"

class FunctionImage;
class LinkView;
class PortFollower;
class wxCheckBox;
class wxChoice;
class wxFileDirPickerEvent;
class wxFilePickerCtrl;
class wxGauge;
class wxNotebook;
class wxTextCtrl;

class ConfigurationPage : public wxPanel, public TransferPage {
public:
    // `settings` is the frame's, shared with the Optional Setup page.
    ConfigurationPage(wxNotebook* parent, PageHost& host, DemoSettingsInput& settings);
    ~ConfigurationPage() override;

    // Writes this page's fields, normalised, into the shared settings.
    void CollectSettings();
    bool fiLoaded() const { return fiLoaded_; }
    void SetFiLoaded(bool loaded) { fiLoaded_ = loaded; }
    // A port is listed and not gone.
    bool HasPorts() const;
    // A look at the ports now, not at the next tick of the watch (the open port just failed).
    void LookAtPorts();

    // configLog gathers what is appended while the port is open and shows it at most every
    // configLogFlush, because each append to a live text window costs far more than its
    // characters; with the port closed (no poll) it shows it at once. Everything bound for
    // configLog goes through AppendLog, so the order of lines is kept; FlushLog runs before
    // anything reads, saves or clears the window.
    void AppendLog(const wxString& text);
    void FlushLog();
    // The poll's tick: shows what was gathered once configLogFlush has passed.
    void FlushLogIfDue(std::chrono::steady_clock::time_point now);
    // One RxData reply: one line to configLog and to rx_log.txt; its payload counted.
    void ShowRxData(const wxString& line, const std::vector<uint8_t>& payload);

    // TransferPage: the Function Image Load.
    wxGauge* TransferGauge() override { return fiGauge; }
    wxWindow* LoadButton() override;
    void ShowLoadStarted() override;
    void ShowCancelled(const wxString& text) override;
    void ShowTransferEnd(const Outcome& outcome) override;

private:
    friend class TopFrameProbe;

    void Build();
    void EnableControlsForMode(int mode);
    void NormalizeHeaderLength();
    void NormalizeDataLength();
    void NormalizeFrameCount();
    void OpenRxLog();

    void OnHeaderLengthEntered(wxCommandEvent& event);
    void OnDataLengthEntered(wxCommandEvent& event);
    void OnFrameCountEntered(wxCommandEvent& event);
    void OnFrameTypeChosen(wxCommandEvent& event);
    void OnModeChosen(wxCommandEvent& event);
    void OnBaudChosen(wxCommandEvent& event);
    void OnFrequencyChosen(wxCommandEvent& event);
    void OnDeviceChosen(wxCommandEvent& event);
    void OnScrambleToggled(wxCommandEvent& event);
    void OnFunctionImagePicked(wxFileDirPickerEvent& event);
    void OnLoadFunctionImage(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnSaveLog(wxCommandEvent& event);
    void OnClearLog(wxCommandEvent& event);

    PageHost& host_;
    DemoSettingsInput& settings_;

    wxTextCtrl* headerLengthField = nullptr;
    wxTextCtrl* dataLengthField = nullptr;
    wxTextCtrl* framesField = nullptr;
    wxChoice* frameTypeChoice = nullptr;
    wxChoice* modeChoice = nullptr;
    wxChoice* baudChoice = nullptr;
    wxChoice* frequencyChoice = nullptr;
    wxChoice* deviceChoice = nullptr;
    wxCheckBox* scrambleBox = nullptr;
    wxFilePickerCtrl* fiPicker = nullptr;
    wxGauge* fiGauge = nullptr;
    wxTextCtrl* configLog = nullptr;

    // Texts bound to the numeric fields by their digits-only validators.
    wxString headerLengthText = "5";
    wxString dataLengthText = "256";
    wxString framesText = "10";
    // Where the log window was last saved.
    wxString logPath;

    std::unique_ptr<FunctionImage> functionImage;
    bool fiLoaded_ = false;

    // The Device choice's entries, following the ports as they come and go.
    std::unique_ptr<PortFollower> ports_;
    // Device choice entry whose port last opened.
    int lastGoodPort = 0;

    // The receive run's figures, rate plot and time-stamps box.
    std::unique_ptr<LinkView> linkView;

    RxLogWriter rxLog;
    wxString pendingLog;
    std::chrono::steady_clock::time_point logShown;
    std::chrono::milliseconds logFlush{1000};
    // 1,000,000 characters: about 1.2 MiB of a window's memory, or 650 lines of 255 received
    // bytes; at the wire rate configLog sheds half of that every 8 s or so.
    LogBound logBound{1000000, 500000};

    wxDECLARE_EVENT_TABLE();
};
