#include "gui/log_window.h"

#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include "gui/page_host.h"

namespace {

const char* const kLinesDropped = "Older lines were dropped from this window.\n";

}  // namespace

void BoundLog(wxTextCtrl* log, const LogBound& bound) {
    // Positions and lines as the window counts them; each costs a walk down its text tree,
    // not a copy of its text.
    const long length = log->GetLastPosition();
    if (length <= 0 || size_t(length) <= bound.most) return;
    const auto lineStart = [&](size_t line) {
        const long at = log->XYToPosition(0, long(line));
        return at < 0 ? size_t(length) : size_t(at);
    };
    const bool noted = log->GetLineText(0) + "\n" == kLinesDropped;
    const size_t kept = noted ? 1 : 0;
    const size_t end =
        linesToDrop(bound, size_t(length), size_t(log->GetNumberOfLines()), kept, lineStart);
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

void ClearLog(wxTextCtrl* log, PageHost& host) {
    log->Clear();
    host.Status("Message window cleared");
}

void SaveLog(wxWindow* parent, wxTextCtrl* log, wxString& savedPath, PageHost& host,
             const std::function<void()>& flush) {
    wxFileDialog dialog(parent, "Save", wxEmptyString, wxEmptyString, "*.txt",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    savedPath = dialog.GetPath();
    if (flush) flush();  // everything received so far is saved
    // One box for one failure: ours below, without the toolkit's own as well.
    const bool saved = [&] {
        wxLogNull quiet;
        return log->SaveFile(savedPath);
    }();
    if (!saved) {
        const wxString failure = "Could not save the log to: " + savedPath;
        host.Status(failure);
        host.ShowErrorDialog("Error", failure);
        return;
    }
    host.Status("Saved log messages to: " + savedPath);
}
