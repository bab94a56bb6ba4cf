// The two log windows' Clear and Save buttons, and the receive log file.
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include "gui/top_frame.h"

void TopFrame::ClearLog(wxTextCtrl* log) {
    if (log == configLog) FlushConfigLog();  // what was gathered came before the Clear
    log->Clear();
    SetStatusText("Message window cleared");
}

void TopFrame::SaveLog(wxTextCtrl* log, wxString& savedPath) {
    wxFileDialog dialog(this, "Save", wxEmptyString, wxEmptyString, "*.txt",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    savedPath = dialog.GetPath();
    if (log == configLog) FlushConfigLog();  // everything received so far is saved
    // One box for one failure: ours below, without the toolkit's own as well.
    const bool saved = [&] {
        wxLogNull quiet;
        return log->SaveFile(savedPath);
    }();
    if (!saved) {
        const wxString failure = "Could not save the log to: " + savedPath;
        SetStatusText(failure);
        ShowErrorDialog("Error", failure);
        return;
    }
    SetStatusText("Saved log messages to: " + savedPath);
}

void TopFrame::OnClearConfigLog(wxCommandEvent&) { ClearLog(configLog); }
void TopFrame::OnSaveConfigLog(wxCommandEvent&) { SaveLog(configLog, configLogPath); }
void TopFrame::OnClearReflashLog(wxCommandEvent&) { ClearLog(reflashLog); }
void TopFrame::OnSaveReflashLog(wxCommandEvent&) { SaveLog(reflashLog, reflashLogPath); }

void TopFrame::OpenRxLog() {
    // Whatever the stream's state (a failed write included), start from a clean, closed one;
    // close() on a stream that is not open sets failbit, hence the clear() after it.
    rxLog.close();
    rxLog.clear();
    rxLog.open("rx_log.txt", std::ios::out | std::ios::trunc);
    if (!rxLog) ShowErrorDialog("Log File Not Opened.", "Log File Not Opened.");
}
