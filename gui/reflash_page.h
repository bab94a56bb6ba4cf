// The Reflash Device page: board queries (ID, VERSION, CRC), the switch to the bootloader, the
// firmware file and its flash, which runs on the frame's worker; and the page's log window.
#pragma once

#include <memory>
#include <optional>

#include <wx/panel.h>

#include "core/log/log_bound.h"
#include "core/protocol/reply_parser.h"
#include "gui/page_host.h"

class BinaryFile;
class wxFileDirPickerEvent;
class wxFilePickerCtrl;
class wxGauge;
class wxNotebook;
class wxTextCtrl;

class ReflashPage : public wxPanel, public TransferPage {
public:
    ReflashPage(wxNotebook* parent, PageHost& host);
    ~ReflashPage() override;

    // Text for the log window (the board's answers to the queries come here).
    void AppendLog(const wxString& text);
    // The firmware file Load would flash ("" when none).
    wxString FirmwarePath() const;

    // TransferPage: the flash.
    wxGauge* TransferGauge() override { return flashGauge; }
    wxWindow* LoadButton() override;
    void ShowCancelled(const wxString& text) override;
    void ShowTransferEnd(const Outcome& outcome) override;

private:
    friend class TopFrameProbe;

    void Build();
    // A port failure: "Port not ready..." (or "Port still not ready..." for a port already
    // open) and the serial layer's text in the log, "Port not ready" on the status line. True
    // when it was one.
    bool ShowPortFailure(const Outcome& outcome);
    // A query's or RE-FLASH's result: "Device opened", then the failure or `status`.
    void ShowRequest(const Outcome& outcome, const char* status);
    // A file the one-byte block count cannot announce is forgotten. True when refused.
    bool RefuseFirmwareSize();
    // After "File loaded into flash memory.": what the restarted board answered, against what
    // the file's name announced.
    void ShowFlashCheck();

    void OnDeviceIdRequest(wxCommandEvent& event);
    void OnFirmwareRequest(wxCommandEvent& event);
    void OnCrcRequest(wxCommandEvent& event);
    void OnReflashRequest(wxCommandEvent& event);
    void OnFirmwarePicked(wxFileDirPickerEvent& event);
    void OnLoadFirmware(wxCommandEvent& event);
    void OnSaveLog(wxCommandEvent& event);
    void OnClearLog(wxCommandEvent& event);

    PageHost& host_;
    wxFilePickerCtrl* firmwarePicker = nullptr;
    wxGauge* flashGauge = nullptr;
    wxTextCtrl* reflashLog = nullptr;
    // Where the log window was last saved.
    wxString logPath;
    LogBound logBound{1000000, 500000};
    std::unique_ptr<BinaryFile> binaryFile;
    // Written by the flash's worker before its end is queued; read when the end is shown.
    std::optional<Reply> afterFlash;
    bool checkCancelled = false;

    wxDECLARE_EVENT_TABLE();
};
