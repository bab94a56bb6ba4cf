// The long transfers on their worker thread: started from the poll (LoadFIAck, LoadDataAck) or
// the Reflash page's Load, shown while they run, cancelled by their Load button or Escape, and
// ended as they always were. The close of the window while one runs.
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"

void TopFrame::RunTransfer(TransferKind kind, TransferRunner::Job job) {
    // The worker reads the port now; no tick may, and what the log gathered is shown first.
    pollTimer.Stop();
    FlushConfigLog();
    LoadButtonOf(kind)->SetLabel("Cancel");
    loadStartShown = false;
    transfers.start(kind, std::move(job));
}

void TopFrame::ShowTransferProgress(TransferKind kind, const Progress& progress,
                                    double elapsed) {
    // The exchange in flight may still report; the status keeps saying it is being cancelled.
    if (transfers.cancelRequested()) return;
    // The first report comes once the board has asked for the upload.
    if (kind != TransferKind::Flash && !loadStartShown) {
        loadStartShown = true;
        ShowLoadStarted(kind);
    }
    GaugeOf(kind)->SetValue(gaugeValue(kind, progress));
    SetStatusText(progressText(kind, progress, elapsed));
}

void TopFrame::ShowTransferEnd(TransferKind kind, const Outcome& outcome) {
    LoadButtonOf(kind)->SetLabel("Load");
    // Past the request, the board asked for the upload, whether or not a report said so.
    const bool asked = outcome.step != Step::LoadFIReq && outcome.step != Step::LoadDataReq;
    if (kind != TransferKind::Flash && !loadStartShown && asked) {
        loadStartShown = true;
        ShowLoadStarted(kind);
    }
    // The session is the window's again; each presentation below has the poll follow the port.
    if (outcome.kind == Outcome::Kind::Cancelled) {
        FollowPort();
        const wxString text = cancelText(kind, outcome);
        GaugeOf(kind)->SetValue(0);
        SetStatusText(text);
        if (kind == TransferKind::Flash) {
            AppendReflashLog(text + "\n");
            return;
        }
        AppendConfigLog(text + "\n");
        // Whatever the board had before, it now holds part of a load.
        (kind == TransferKind::FunctionImage ? fiLoaded : dataLoaded) = false;
        return;
    }
    switch (kind) {
    case TransferKind::FunctionImage: ShowFunctionImageUpload(outcome); break;
    case TransferKind::Data: ShowDataUpload(outcome); break;
    case TransferKind::Flash: ShowFlash(outcome); break;
    }
}

bool TopFrame::Busy() {
    if (!transfers.running()) return false;
    SetStatusText(busyText(transfers.kind()));
    return true;
}

bool TopFrame::BusyWith(TransferKind kind) {
    return transfers.running() && transfers.kind() == kind && Busy();
}

bool TopFrame::CancelOrBusy(TransferKind own) {
    if (!transfers.running()) return false;
    if (transfers.kind() == own)
        CancelTransfer();
    else
        Busy();
    return true;
}

void TopFrame::CancelTransfer() {
    if (!transfers.running()) return;
    transfers.cancel();
    SetStatusText(cancellingText(transfers.kind()));
}

wxGauge* TopFrame::GaugeOf(TransferKind kind) {
    switch (kind) {
    case TransferKind::FunctionImage: return fiGauge;
    case TransferKind::Data: return dataGauge;
    case TransferKind::Flash: break;
    }
    return flashGauge;
}

wxWindow* TopFrame::LoadButtonOf(TransferKind kind) {
    switch (kind) {
    case TransferKind::FunctionImage: return FindWindow(ID_LOAD_FI);
    case TransferKind::Data: return FindWindow(ID_LOAD_DATA);
    case TransferKind::Flash: break;
    }
    return FindWindow(ID_LOAD_FIRMWARE);
}

void TopFrame::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && transfers.running()) {
        CancelTransfer();
        return;
    }
    event.Skip();
}

void TopFrame::OnClose(wxCloseEvent& event) {
    if (transfers.running()) {
        if (event.CanVeto()) {
            wxMessageDialog ask(this, closeQuestion(transfers.kind()), "Transfer running",
                                wxYES_NO | wxNO_DEFAULT | wxICON_WARNING | wxCENTRE);
            // The transfer goes on while the question waits, and may end meanwhile.
            if (ask.ShowModal() != wxID_YES) {
                event.Veto();
                return;
            }
        }
        transfers.cancel();
        transfers.join();
    }
    event.Skip();  // the frame's own close: destroyed, the port closed with it
}
