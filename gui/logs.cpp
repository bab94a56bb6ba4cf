// The two log windows' Clear and Save buttons, and the receive log file.
#include <filesystem>
#include <system_error>

#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include "gui/top_frame.h"

namespace {

const char* const kLinesDropped = "Older lines were dropped from this window.\n";

}  // namespace

void TopFrame::AppendReflashLog(const wxString& text) {
    reflashLog->AppendText(text);
    BoundLog(reflashLog);
}

void TopFrame::BoundLog(wxTextCtrl* log) {
    // Positions and lines as the window counts them; each costs a walk down its text tree,
    // not a copy of its text.
    const long length = log->GetLastPosition();
    if (length <= 0 || size_t(length) <= logBound.most) return;
    const auto lineStart = [&](size_t line) {
        const long at = log->XYToPosition(0, long(line));
        return at < 0 ? size_t(length) : size_t(at);
    };
    const bool noted = log->GetLineText(0) + "\n" == kLinesDropped;
    const size_t kept = noted ? 1 : 0;
    const size_t end =
        linesToDrop(logBound, size_t(length), size_t(log->GetNumberOfLines()), kept, lineStart);
    if (end == kept) return;
    if (noted) {
        log->Remove(long(lineStart(kept)), long(lineStart(end)));
        return;
    }
    log->Replace(0, long(lineStart(end)), kLinesDropped);
    // Writing at the top took the window there: back to its newest line.
    log->SetInsertionPointEnd();
    log->ShowPosition(log->GetLastPosition());
}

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
    // Named whole, so a later pick that moves the working folder does not move the file; a
    // failed write of the last run is forgotten with it.
    std::error_code unknown;
    const std::filesystem::path path = std::filesystem::absolute("rx_log.txt", unknown);
    if (!rxLog.open(unknown ? std::filesystem::path("rx_log.txt") : path).ok)
        ShowErrorDialog("Log File Not Opened.", "Log File Not Opened.");
}
