// The application with one extra handler that throws what the first argument names:
//   int             throw 7
//   myexception     throw MyException("x")
//   unhandled       throw UnhandledException("y")
//   portnotopened   throw serial::PortNotOpenedException
// Warnings go to stderr. Message boxes are not shown but printed to stdout as
// "BOX <caption>|<message>|<icon>" and answered with OK. When the main loop survives, a later
// tick prints "ALIVE <title>" and closes the window, so the program ends with 0.
#include <cstdio>
#include <memory>
#include <string>

#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "gui/app.h"
#include "gui/top_frame.h"
#include "core/link/serial.h"

namespace {

std::string g_throw;

class PrintingHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            const long style = box->GetMessageDialogStyle();
            std::printf("BOX %s|%s|%s\n", box->GetCaption().utf8_str().data(),
                        box->GetMessage().utf8_str().data(),
                        (style & wxICON_ERROR) ? "error" : "other");
        } else {
            std::printf("DIALOG %s\n", dialog->GetTitle().utf8_str().data());
        }
        std::fflush(stdout);
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

void throwSelected() {
    if (g_throw == "int") throw 7;
    if (g_throw == "myexception") throw MyException("x");
    if (g_throw == "unhandled") throw UnhandledException("y");
    if (g_throw == "portnotopened") throw serial::PortNotOpenedException("port not open");
}

class ChildApp : public RtcmApp {
public:
    bool OnInit() override {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        hook_.Register();
        if (!RtcmApp::OnInit()) return false;
        auto* frame = dynamic_cast<TopFrame*>(GetTopWindow());
        if (frame == nullptr) return false;

        // Timer events reach the frame's handlers the way every control event does.
        const int throwId = wxWindow::NewControlId();
        const int checkId = wxWindow::NewControlId();
        frame->Bind(wxEVT_TIMER, [](wxTimerEvent&) { throwSelected(); }, throwId);
        frame->Bind(wxEVT_TIMER, [frame](wxTimerEvent&) {
            std::printf("ALIVE %s\n", frame->GetTitle().utf8_str().data());
            std::fflush(stdout);
            frame->Close(true);
        }, checkId);
        throwTimer_ = std::make_unique<wxTimer>(frame, throwId);
        checkTimer_ = std::make_unique<wxTimer>(frame, checkId);
        throwTimer_->StartOnce(100);
        checkTimer_->StartOnce(600);
        return true;
    }

private:
    PrintingHook hook_;
    std::unique_ptr<wxTimer> throwTimer_;
    std::unique_ptr<wxTimer> checkTimer_;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ChildApp);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s int|myexception|unhandled|portnotopened\n", argv[0]);
        return 2;
    }
    g_throw = argv[1];
    int count = 1;  // the toolkit sees no options of ours
    char* args[] = {argv[0], nullptr};
    return wxEntry(count, args);
}
