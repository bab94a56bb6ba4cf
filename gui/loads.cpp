// The two Loads of the demonstration pages: the Function Image (Configuration) and the data
// file (Optional Setup). Load sends the request; the board's acknowledgement, read by the poll,
// runs the upload; the board's verdict comes later through the poll again.
#include <wx/gauge.h>

#include "core/protocol/reply_text.h"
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

bool TopFrame::ShowLoadRequest(const Outcome& outcome, wxGauge* gauge, bool& answered) {
    // A short write simply leaves the request unanswered.
    if (ShowRequestFailure(outcome)) {
        gauge->SetValue(0);
        return false;
    }
    answered = false;
    return true;
}

void TopFrame::OnLoadFunctionImage(wxCommandEvent&) {
    if (CancelOrBusy(TransferKind::FunctionImage)) return;
    // Until this Load's request is out, no acknowledgement is waited for.
    fiLoadAnswered = true;
    if (!MayLoad(!functionImage->path().empty(), "No Funciton Image selected!",
                 "Please select a Function Image.", "the Function Image"))
        return;
    fiGauge->SetValue(25);
    SetStatusText("Loading Function Image... ");
    fiGauge->SetValue(50);
    if (ShowLoadRequest(session.requestFunctionImageLoad(), fiGauge, fiLoadAnswered))
        SetStatusText("Send message... ");
}

void TopFrame::OnLoadDataFile(wxCommandEvent&) {
    if (CancelOrBusy(TransferKind::Data)) return;
    // Until this Load's request is out, no acknowledgement is waited for: a late one of an
    // earlier Load must not upload a buffer this Load has emptied or half rewritten.
    dataLoadAnswered = true;
    if (!MayLoad(!dataFile->path().empty(), "No data file selected!", "Please select a data file.",
                 "the data file"))
        return;
    dataGauge->SetValue(25);
    SetStatusText("Loading the data file... ");
    // A file that cannot be read is not sent as an empty one.
    if (dataFile->read(dataBuffer.data(), dataBuffer.size()) != 0) {
        dataGauge->SetValue(0);
        dataLoaded = false;
        SetStatusText("Could not read the data file!");
        ShowErrorDialog("Error", "Could not read the data file!");
        return;
    }
    AppendConfigLog(wxString::Format("%d bytes to load\n", int(dataFile->count())));
    ShowLoadRequest(session.requestDataLoad(), dataGauge, dataLoadAnswered);
}

void TopFrame::ShowUploadFailure(const wxString& text, wxGauge* gauge) {
    // The box waits until the tick has returned, so the port goes on being read meanwhile.
    CallAfter(&TopFrame::ShowErrorDialog, wxString("Error!"), text);
    SetStatusText(text);
    gauge->SetValue(0);
}

void TopFrame::UploadFunctionImage() {
    if (fiLoadAnswered) return;
    fiLoadAnswered = true;
    AppendConfigLog("Function Image loading started...\n");
    RunTransfer(TransferKind::FunctionImage, [this](const TransferHooks& hooks) {
        return session.uploadFunctionImage(*functionImage, hooks);
    });
}

void TopFrame::ShowFunctionImageUpload(const Outcome& outcome) {
    FollowPort();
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
}

void TopFrame::UploadDataFile() {
    if (dataLoadAnswered) return;
    dataLoadAnswered = true;
    AppendConfigLog("Data file loading started...\n");
    RunTransfer(TransferKind::Data, [this](const TransferHooks& hooks) {
        return session.uploadData(*dataFile, dataBuffer.data(), hooks);
    });
}

void TopFrame::ShowDataUpload(const Outcome& outcome) {
    FollowPort();
    if (!outcome.ok()) {
        ShowUploadFailure("Failed to load the data file!\n", dataGauge);
        return;
    }
    dataGauge->SetValue(75);
    SetStatusText("Data file loaded");
}
