#include "gui/app.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include "gui/top_frame.h"
#include "zeravel_version.h"

bool RtcmApp::OnInit() {
    // Parses the toolkit's standard options; anything else ends the program before a window.
    if (!wxApp::OnInit()) return false;
    TopFrame* frame = new TopFrame("ZERAVEL-22 Demonstrator V" ZERAVEL_VERSION);
    frame->Show(true);
    return true;
}

void RtcmApp::OnUnhandledException() {
    // The toolkit calls this inside its catch block: rethrow to learn what was thrown.
    try {
        throw;
    } catch (UnhandledException& e) {
        wxLogWarning("Caught MyException(%s) in MyApp.", e.GetMessage());
    } catch (...) {
        wxMessageBox("Unhandled exception caught, program will terminate.", "wxExcept Sample",
                     wxOK | wxICON_ERROR);
    }
}

bool RtcmApp::OnExceptionInMainLoop() {
    try {
        throw;
    } catch (int i) {
        wxLogWarning("Caught an int %d in MyApp.", i);
    } catch (MyException& e) {
        wxLogWarning("Caught MyException(%s) in MyApp.", e.GetMessage());
    } catch (...) {
        // Anything else ends the main loop; OnUnhandledException reports it.
        throw;
    }
    return true;
}
