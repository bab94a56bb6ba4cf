// GUI test harness: wx started without a main loop, asserts and dialog surprises reported as
// GoogleTest failures, helpers that send real control events to the frame, a fixture that
// builds a TopFrame in a fresh working folder, pseudo-terminals and child processes.
//
// A test in tests/gui/test_<area>.cpp (its own binary, run under Xvfb by CTest):
//
//   class PollTest : public FrameTest {};
//   TEST_F(PollTest, SomethingHappens) {
//       Pty pty;                                   // or a simulated board's pty path
//       openFrame(pty.path());                     // ZERAVEL_PORTS=<path>; entry 0 selected
//       chooseEntry(frame, ID_DEVICE, 0);          // opens the port
//       SeenMessage box;
//       wxTEST_DIALOG(clickButton(frame, ID_STOP), ExpectMessage(&box));
//       EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == "..."; }));
//   }
//
// A dialog nobody expected fails the test and is cancelled, so nothing waits for a person.
#pragma once

#include <chrono>
#include <csignal>
#include <ostream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/string.h>
#include <wx/window.h>

// wx/testing.h picks the hook class up from this macro at each wxTEST_DIALOG.
#define wxTEST_DIALOG_HOOK_CLASS GtestModalHook
#include <wx/testing.h>

#include "gui/top_frame_probe.h"

class TopFrame;
class wxGauge;
class wxNotebook;
class wxTextCtrl;

// Failure messages show wxStrings as text.
inline void PrintTo(const wxString& text, std::ostream* out) { *out << '"' << text.utf8_string() << '"'; }

// ---------------------------------------------------------------------------------------------
// Dialogs

// The hook of wxTEST_DIALOG: a dialog nobody expected is a test failure and is cancelled
// instead of waiting for a person.
class GtestModalHook : public wxTestingModalHook {
public:
    GtestModalHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func), file_(file), line_(line) {}

protected:
    int Enter(wxDialog* dialog) override;
    void ReportFailure(const wxString& message) override;

private:
    const char* file_;
    int line_;
};

// What a message box showed.
struct SeenMessage {
    int count = 0;
    wxString caption;
    wxString message;
    long style = 0;
};

// Expects a wxMessageDialog, records it and answers with `answer`.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    explicit ExpectMessage(SeenMessage* seen, int answer = wxID_OK) : seen_(seen), answer_(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override;

private:
    SeenMessage* seen_;
    int answer_;
};

// What a file dialog was opened with.
struct SeenFileDialog {
    int count = 0;
    wxString message;
    wxString wildcard;
    wxString directory;
    wxString filename;
    long style = 0;
};

// Expects a wxFileDialog. With wxID_OK it sets `path` and, because GTK takes the path only
// once its loop has run, pumps until GetPath() agrees before answering.
class ExpectFile : public wxExpectModalBase<wxFileDialog, ExpectFile> {
public:
    ExpectFile(const wxString& path, SeenFileDialog* seen = nullptr, int answer = wxID_OK)
        : path_(path), seen_(seen), answer_(answer) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override;

private:
    wxString path_;
    SeenFileDialog* seen_;
    int answer_;
};

// ---------------------------------------------------------------------------------------------
// Event loop

// Runs pending GUI work (X events, timers, pending and idle events) once. Inside another
// yield (a handler run by a pump) the X events and timers wait for the outer pump.
void pumpOnce();
// Pumps until done() or the limit; returns done().
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
// Pumps for a while, for settling only where there is no condition to wait for.
void pumpFor(std::chrono::milliseconds span);

// ---------------------------------------------------------------------------------------------
// Controls and events

// The window with this id under `top`; a test failure (and nullptr) when missing or of
// another type.
template <typename T>
T* findControl(wxWindow* top, int id) {
    wxWindow* found = wxWindow::FindWindowById(id, top);
    T* typed = dynamic_cast<T*>(found);
    if (typed == nullptr) ADD_FAILURE() << "no control of the expected type with id " << id;
    return typed;
}

// Each sets the control as a user would, then sends the event the control would send, from
// the control, so it travels up the window tree to the frame's event table.
void clickButton(wxWindow* top, int id);
void chooseEntry(wxWindow* top, int id, int index);
void setCheckBox(wxWindow* top, int id, bool ticked);
void enterText(wxWindow* top, int id, const wxString& text);  // text, then Enter
void typeText(wxWindow* top, int id, const wxString& text);   // text only, no Enter
void pickFile(wxWindow* top, int id, const wxString& path);

wxString statusText(TopFrame& frame);

// The frame's notebook and its pages (0 Configuration, 1 Optional Setup, 2 Reflash Device).
wxNotebook* notebookOf(wxWindow* top);
wxWindow* pageOf(wxWindow* top, size_t page);
// The control with this id on one page (the two load gauges share their id).
template <typename T>
T* findOnPage(wxWindow* top, size_t page, int id) {
    wxWindow* on = pageOf(top, page);
    return on ? findControl<T>(on, id) : nullptr;
}
// A page's log window: its one multi-line text control.
wxTextCtrl* logWindowOf(wxWindow* top, size_t page);

// ---------------------------------------------------------------------------------------------
// Fixture

// Each test runs in a fresh temporary working folder (rx_log.txt, pickers' folder changes);
// openFrame() builds and shows the frame with ZERAVEL_PORTS as given; the frame is destroyed
// and the folder removed afterwards.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // ports: ZERAVEL_PORTS, ':'-separated paths (';' on Windows); empty means no port at all.
    TopFrame& openFrame(const std::string& ports = std::string());
    // Later frames remember their settings in `path` ("": none, the default).
    void useConfig(const std::string& path) { configFile_ = path; }
    // The ports are the links in `folder` (ZERAVEL_PORTS_DIR), read afresh at each look.
    TopFrame& openFrameOnFolder(const std::string& folder);
    void closeFrame();
    const std::string& workDir() const { return workDir_; }
    std::string inWorkDir(const std::string& name) const { return workDir_ + "/" + name; }

    // What the tests may see of the frame besides its controls.
    TopFrameProbe probe() const { return TopFrameProbe(*frame); }
    // Controls without an id of their own, or whose id two of them share.
    wxTextCtrl* configLog() const;
    wxTextCtrl* reflashLog() const;
    wxGauge* fiGauge() const;
    wxGauge* dataGauge() const;
    wxGauge* flashGauge() const;
    // configLog's text with everything gathered for it shown.
    wxString configShown() const;
    // Pumps until no transfer runs (its end shown), at most `limit`; true when none runs.
    bool transferEnds(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    TopFrame* frame = nullptr;

private:
    TopFrame& showFrame();

    std::string workDir_;
    std::string previousDir_;
    std::string configFile_;
};

std::string readFile(const std::string& path);

// ---------------------------------------------------------------------------------------------
// Pseudo-terminals and child processes (not on Windows, where the board is on a COM port)

#ifndef _WIN32

// An openpty() pair; the test holds the master (the board's side) and a slave descriptor.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }
    // Takes an exclusive flock on the slave, as a program holding the port would.
    bool hold();
    // What the serial layer says of the port while hold() has it: this test program, by name
    // and pid, holds it.
    std::string heldText() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

struct ChildResult {
    bool exited = false;  // ended by itself (else killed after the time limit)
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// A program started under the same display, with extra environment variables, its output
// going to files that can be read while it runs. Ended by its pid if still running at the end.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const Environment& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool running();
    std::string out() const;
    std::string err() const;
    // Waits for the end; kills the program (SIGKILL) when it outlives the limit.
    ChildResult wait(std::chrono::milliseconds limit);
    // Sends a signal and waits for the end.
    ChildResult stop(int signal = SIGTERM);

private:
    ChildResult finish(int status);

    int pid_ = -1;
    bool reaped_ = false;
    std::string outPath_;
    std::string errPath_;
};

// Runs a program to its end (or kills it after the limit) and returns what it did.
ChildResult runChild(const std::vector<std::string>& argv, const Environment& env = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

// The folder of this test program, where the child programs are built too.
std::string testProgramDir();
#endif  // !_WIN32
