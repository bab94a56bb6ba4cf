// The two Loads of the demonstration pages: the Function Image (Configuration) and the data
// file (Optional Setup). Each is one whole session operation on the transfer's worker: the
// request, the board's acknowledgement, the upload and the board's verdict.
#include <wx/gauge.h>

#include "core/protocol/reply_text.h"
#include "core/protocol/slow_link.h"
#include "core/transfer/data_file.h"
#include "core/transfer/function_image.h"
#include "gui/top_frame.h"

bool TopFrame::MayLoad(bool picked, const wxString& noFile, const wxString& pickOne,
                       const wxString& what) {
    if (!picked) {
        ShowErrorDialog(noFile, pickOne);
        SetStatusText(noFile);
        return false;
    }
    if (portCount == 0) {
        ShowErrorDialog("No KM7316B devices found!",
                        "Can not load " + what + ".\n\nConnect a KM7316B to this PC.");
        SetStatusText("No KM7316B devices found!");
        return false;
    }
    return true;
}

bool TopFrame::OpenForLoad(wxGauge* gauge) {
    // Opened here, so a port that will not open is said before the worker starts.
    if (!ShowRequestFailure(session.open())) return true;
    gauge->SetValue(0);
    return false;
}

void TopFrame::OnLoadFunctionImage(wxCommandEvent&) {
    if (CancelOrBusy(TransferKind::FunctionImage)) return;
    if (!MayLoad(!functionImage->path().empty(), "No Funciton Image selected!",
                 "Please select a Function Image.", "the Function Image"))
        return;
    fiGauge->SetValue(25);
    SetStatusText("Loading Function Image... ");
    fiGauge->SetValue(50);
    if (!OpenForLoad(fiGauge)) return;
    RunTransfer(TransferKind::FunctionImage, [this](const TransferHooks& hooks) {
        return session.loadFunctionImage(*functionImage, hooks);
    });
    SetStatusText("Send message... ");
}

void TopFrame::OnLoadDataFile(wxCommandEvent&) {
    if (CancelOrBusy(TransferKind::Data)) return;
    if (!MayLoad(!dataFile->path().empty(), "No data file selected!", "Please select a data file.",
                 "the data file"))
        return;
    dataGauge->SetValue(25);
    SetStatusText("Loading the data file... ");
    // A file that cannot be read is not sent as an empty one.
    if (dataFile->read() != 0) {
        dataGauge->SetValue(0);
        dataLoaded = false;
        SetStatusText("Could not read the data file!");
        ShowErrorDialog("Error", "Could not read the data file!");
        return;
    }
    AppendConfigLog(wxString::Format("%d bytes to load\n", int(dataFile->count())));
    if (!OpenForLoad(dataGauge)) return;
    RunTransfer(TransferKind::Data, [this](const TransferHooks& hooks) {
        return session.loadData(*dataFile, hooks);
    });
}

void TopFrame::ShowLoadStarted(TransferKind kind) {
    AppendConfigLog(kind == TransferKind::FunctionImage ? "Function Image loading started...\n"
                                                        : "Data file loading started...\n");
}

void TopFrame::ShowUploadFailure(const wxString& text, wxGauge* gauge) {
    // The box waits until this call has returned, so the poll goes on reading meanwhile.
    CallAfter(&TopFrame::ShowErrorDialog, wxString("Error!"), text);
    SetStatusText(text);
    gauge->SetValue(0);
}

void TopFrame::ShowFunctionImageUpload(const Outcome& outcome) {
    FollowPort();
    fiLoaded = outcome.ok();
    // A request that did not go out is said as every request's failure is.
    if (outcome.step == Step::LoadFIReq && ShowRequestFailure(outcome)) {
        fiGauge->SetValue(0);
        return;
    }
    if (!outcome.ok()) {
        ShowUploadFailure("Failed to load the Function Image!\n", fiGauge);
        return;
    }
    AppendConfigLog("Loaded FI\n");
    fiGauge->SetValue(75);
    AppendConfigLog(
        reply_text::productCodeLines(functionImage->productCode(), functionImage->fiVersion()));
    fiGauge->SetValue(90);
    SetStatusText("Function Image loaded");
    fiGauge->SetValue(100);
    AppendConfigLog(slowLinkText(outcome.figures));
}

void TopFrame::ShowDataUpload(const Outcome& outcome) {
    FollowPort();
    dataLoaded = outcome.ok();
    if (outcome.step == Step::LoadDataReq && ShowRequestFailure(outcome)) {
        dataGauge->SetValue(0);
        return;
    }
    // The board's verdict, as the log has always shown it.
    const bool refused = outcome.step == Step::DataLoaded && outcome.answered;
    if (outcome.ok() || refused)
        AppendConfigLog(reply_text::forStatusReply(
            outcome.ok() ? ReplyAction::DataLoaded : ReplyAction::DataLoadFailed, false));
    if (!outcome.ok()) {
        ShowUploadFailure("Failed to load the data file!\n", dataGauge);
        return;
    }
    dataGauge->SetValue(75);
    SetStatusText("Data file loaded");
    dataGauge->SetValue(100);
    AppendConfigLog(slowLinkText(outcome.figures));
}
