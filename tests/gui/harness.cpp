/*
 * Drives the GUI from tests without a main loop: main starts wx by hand, and timers, pending
 * events and idle work advance only while a test pumps. The control helpers change a control and
 * then deliver its event directly, so the handlers have run when a helper returns. Dialogs are
 * answered by hooks instead of being shown, and surprises become test failures. FrameTest passes
 * settings to the frame through environment variables, which therefore have to be set before the
 * frame is built. Outside Windows, pseudo-terminals stand in for ports, and child programs are
 * spawned, polled and collected exactly once.
 */
#include "tests/gui/harness.h"

#ifdef _WIN32
#include "tests/unit/pty_pair.h"  // the Windows stand-in (tests/windows/shim): mkdtemp
#else
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "tests/gui/window_lookup.h"

#ifndef _WIN32
// POSIX leaves it to the program to declare this variable. ChildProcess copies the inherited
// environment from it.
extern char** environ;
#endif

namespace {

wxString describeDialog(wxDialog* dialog) {
    // A message box is tested for first because its text says far more about the surprise than a
    // title does.
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
        return "message box \"" + box->GetTitle() + "\": \"" + box->GetMessage() + "\"";
    return "dialog \"" + dialog->GetTitle() + "\"";
}

// Catches dialogs shown outside any wxTEST_DIALOG: reported, then cancelled.
class UnexpectedDialogGuard : public wxModalDialogHook {
protected:
    // Returning an id other than wxID_NONE keeps wx from showing the dialog and becomes the result
    // of ShowModal, so the calling code goes on as if the user had cancelled.
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "unexpected " << describeDialog(dialog).utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    // The converted text needs a named string, because the macro takes a plain pointer that must
    // stay valid while the failure is recorded. The failure is placed at the asserting line and
    // not here.
    const std::string where = file.utf8_string();
    ADD_FAILURE_AT(where.c_str(), line) << "wx assertion " << cond.utf8_string() << " in "
                                        << func.utf8_string() << ": " << msg.utf8_string();
}

class HarnessApp : public wxApp {
public:
    bool OnInit() override {
        // Tests destroy their frame and open new ones in the same process, so the loss of the last
        // window must not be taken as the end of the application.
        SetExitOnFrameDelete(false);
        return true;
    }
};

// ProcessEvent runs the handlers at once, unlike a queued event. Setting the object lets a handler
// ask which control sent it.
void sendFrom(wxWindow* control, wxCommandEvent& event) {
    event.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dialogs

int GtestModalHook::Enter(wxDialog* dialog) {
    const int answer = wxTestingModalHook::Enter(dialog);
    // wxID_NONE would tell wx to show the dialog after all, and the test would then wait for a
    // person. An answer given by an expectation passes through unchanged.
    return answer == wxID_NONE ? wxID_CANCEL : answer;
}

void GtestModalHook::ReportFailure(const wxString& message) {
    ADD_FAILURE_AT(file_, line_) << message.utf8_string();
}

int ExpectMessage::OnInvoked(wxMessageDialog* dialog) const {
    // A test that does not care about the contents may pass null. The count adds up over several
    // boxes that share one record, so a test can tell that a box came twice.
    if (seen_ != nullptr) {
        ++seen_->count;
        seen_->caption = dialog->GetCaption();
        seen_->message = dialog->GetMessage();
        seen_->style = dialog->GetMessageDialogStyle();
    }
    return answer_;
}

int ExpectFile::OnInvoked(wxFileDialog* dialog) const {
    // The record is taken before SetPath below, so it holds what the program opened the dialog
    // with and not the path chosen by the test.
    if (seen_ != nullptr) {
        ++seen_->count;
        seen_->message = dialog->GetMessage();
        seen_->wildcard = dialog->GetWildcard();
        seen_->directory = dialog->GetDirectory();
        seen_->filename = dialog->GetFilename();
        seen_->style = dialog->GetWindowStyle();
    }
    // Any other answer leaves the path alone, as a cancelled dialog would. If the path is not
    // taken in time, that is reported as a failure, but the answer is still given so that the
    // caller can finish.
    if (answer_ == wxID_OK) {
        dialog->SetPath(path_);
        if (!pumpUntil([&] { return dialog->GetPath() == path_; }))
            ADD_FAILURE() << "the file dialog did not take the path " << path_.utf8_string()
                          << " (it reports " << dialog->GetPath().utf8_string() << ")";
    }
    return answer_;
}

// ---------------------------------------------------------------------------------------------
// Event loop

void pumpOnce() {
    wxTheApp->Yield(true);  // true: no complaint when called from inside a yield
    // Handlers run by the yield may queue further events, and idle handlers get no turn without a
    // main loop, so both are run here by hand.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// The condition is tested before the first pump, so one that already holds returns true without
// running any events. It is also tested before the clock after each pump, so success at the last
// moment still counts. The limit is not looked at during a pump: a handler that blocks can exceed
// it.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pumpOnce();
        // The short sleep keeps the wait from using a whole processor and gives threads and child
        // programs time to work.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

void pumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    // The condition is the elapsed time itself, so the doubled limit is just an upper bound: for
    // 100 ms the wait ends at about 100, well before the 200 allowed.
    pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, span * 2);
}

// ---------------------------------------------------------------------------------------------
// Controls and events

void clickButton(wxWindow* top, int id) {
    // Looked up as a plain wxWindow, so any kind of button will do. If it is missing, findControl
    // has reported the failure and no event is sent; the other helpers do the same.
    if (auto* button = findControl<wxWindow>(top, id)) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        sendFrom(button, event);
    }
}

void chooseEntry(wxWindow* top, int id, int index) {
    if (auto* choice = findControl<wxChoice>(top, id)) {
        // SetSelection sends no event of its own, so the handlers learn of the choice just through
        // the event built here, which carries both index and text as a real one does.
        choice->SetSelection(index);
        wxCommandEvent event(wxEVT_CHOICE, id);
        event.SetInt(index);
        event.SetString(choice->GetString(index));
        sendFrom(choice, event);
    }
}

void setCheckBox(wxWindow* top, int id, bool ticked) {
    if (auto* box = findControl<wxCheckBox>(top, id)) {
        // SetValue does not send an event either. The new state goes into the event as 1 or 0,
        // where IsChecked reads it.
        box->SetValue(ticked);
        wxCommandEvent event(wxEVT_CHECKBOX, id);
        event.SetInt(ticked ? 1 : 0);
        sendFrom(box, event);
    }
}

void typeText(wxWindow* top, int id, const wxString& text) {
    // ChangeValue, unlike SetValue, sends no text event, so the frame is told nothing until
    // something else makes it read the field.
    if (auto* field = findControl<wxTextCtrl>(top, id)) field->ChangeValue(text);
}

void enterText(wxWindow* top, int id, const wxString& text) {
    if (auto* field = findControl<wxTextCtrl>(top, id)) {
        field->ChangeValue(text);
        wxCommandEvent event(wxEVT_TEXT_ENTER, id);
        event.SetString(text);
        sendFrom(field, event);
    }
}

void pickFile(wxWindow* top, int id, const wxString& path) {
    if (auto* picker = findControl<wxFilePickerCtrl>(top, id)) {
        picker->SetPath(path);
        // This event's constructor records the picker as its source, so sendFrom is not needed to
        // set it.
        wxFileDirPickerEvent event(wxEVT_FILEPICKER_CHANGED, picker, id, path);
        picker->GetEventHandler()->ProcessEvent(event);
    }
}

wxString statusText(TopFrame& frame) { return frame.GetStatusBar()->GetStatusText(0); }

// This and the two lookups below add a test failure to the plain finders but still return null, so
// a caller that goes on has to check the pointer.
wxNotebook* notebookOf(wxWindow* top) {
    wxNotebook* notebook = findNotebook(top);
    if (notebook == nullptr) ADD_FAILURE() << "no notebook";
    return notebook;
}

wxWindow* pageOf(wxWindow* top, size_t page) {
    wxWindow* found = findPage(top, page);
    if (found == nullptr) ADD_FAILURE() << "no page " << page;
    return found;
}

wxTextCtrl* logWindowOf(wxWindow* top, size_t page) {
    wxTextCtrl* log = findLogWindow(top, page);
    if (log == nullptr) ADD_FAILURE() << "no log window on page " << page;
    return log;
}

wxTextCtrl* FrameTest::configLog() const { return logWindowOf(frame, 0); }
wxTextCtrl* FrameTest::reflashLog() const { return logWindowOf(frame, 2); }
wxGauge* FrameTest::fiGauge() const { return findOnPage<wxGauge>(frame, 0, ID_GAUGE); }
wxGauge* FrameTest::dataGauge() const { return findOnPage<wxGauge>(frame, 1, ID_GAUGE); }
wxGauge* FrameTest::flashGauge() const { return findOnPage<wxGauge>(frame, 2, ID_FLASH_GAUGE); }

wxString FrameTest::configShown() const {
    probe().flushConfigLog();
    return configLog()->GetValue();
}

bool FrameTest::transferEnds(std::chrono::milliseconds limit) const {
    return pumpUntil([&] { return !probe().transferRunning(); }, limit);
}

void FrameTest::SetUp() {
    // Has to be read before the change of folder below, since TearDown goes back to it.
    previousDir_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "zeravel-gui-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern then holds
    // the real name. On failure ASSERT leaves before the working folder is changed.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    workDir_ = pattern;
    std::filesystem::current_path(workDir_);
}

void FrameTest::TearDown() {
    // The order matters: the frame goes first, while the folder it works in still exists, and the
    // process leaves the folder before it is removed.
    closeFrame();
    std::filesystem::current_path(previousDir_);
    // With an error code remove_all does not throw, so leftovers that cannot be deleted do not
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(workDir_, ignored);
}

namespace {

void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

TopFrame& FrameTest::openFrame(const std::string& ports) {
    setEnv("ZERAVEL_PORTS", ports);
    return showFrame();
}

TopFrame& FrameTest::openFrameOnFolder(const std::string& folder) {
#ifdef _WIN32
    _putenv_s("ZERAVEL_PORTS", "");  // an empty value removes it
#else
    // Removed and not emptied, because an empty value means no port at all, while here the ports
    // are to come from the folder.
    unsetenv("ZERAVEL_PORTS");
#endif
    setEnv("ZERAVEL_PORTS_DIR", folder);
    return showFrame();
}

// Both configuration variables are written for each frame, because the environment outlives a test
// and a value left by an earlier one would otherwise apply to the next.
TopFrame& FrameTest::showFrame() {
    // Never the user's own remembered settings: none, or the test's file.
    setEnv("ZERAVEL_NO_CONFIG", configFile_.empty() ? "1" : "0");
    setEnv("ZERAVEL_CONFIG", configFile_);
    frame = new TopFrame("ZERAVEL-22 Demonstrator V1.0.3");
    frame->Show();
    pumpUntil([&] { return frame->IsShownOnScreen(); });
    return *frame;
}

void FrameTest::closeFrame() {
    // Lets a test close its frame itself, with TearDown calling this again to no effect.
    if (frame == nullptr) return;
    // Destroy puts off the deletion of a top-level window until idle time, so events must be
    // pumped before the frame is really gone. The pointer is cleared at once so that nothing uses
    // the dying frame.
    frame->Destroy();
    frame = nullptr;
    if (!pumpUntil([] { return wxTopLevelWindows.IsEmpty(); }))
        ADD_FAILURE() << "the frame was not destroyed";
}

std::string readFile(const std::string& path) {
    // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
    // empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------------------------
// Pseudo-terminals and child processes (on Windows the board is on a COM port the caller set up)

#ifndef _WIN32
Pty::Pty() {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return;
    }
    // Without close-on-exec, a spawned child would inherit both ends. The pair, and a lock taken
    // by hold(), could then outlive this object.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    path_ = name;
}

Pty::~Pty() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

// LOCK_NB makes the call fail at once instead of waiting when another open descriptor has the
// lock. The lock lasts until the destructor closes the slave.
bool Pty::hold() { return slave_ >= 0 && flock(slave_, LOCK_EX | LOCK_NB) == 0; }

std::string Pty::heldText() const {
    std::string self;
    // This is the kernel's name for the process, at most 15 characters long, and not the path the
    // program was started with.
    std::getline(std::ifstream("/proc/self/comm"), self);
    return path_ + " is in use by another program: " + self + " (pid " + std::to_string(getpid()) +
           "). Close that program and try again.";
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env) {
    // The process id separates test programs that run at the same time, and the counter separates
    // children of one program, as in zeravel-child-4242-1.out and zeravel-child-4242-2.out.
    static int serial = 0;
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("zeravel-child-" + std::to_string(getpid()) + "-" +
                               std::to_string(++serial)))
                                 .string();
    outPath_ = base + ".out";
    errPath_ = base + ".err";

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Inherited entries that env overrides are dropped, so that no name appears twice. The "="
        // is part of the comparison: overriding ZERAVEL_PORTS must not drop ZERAVEL_PORTS_DIR.
        for (const auto& [name, value] : env) replaced |= entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);

    // The pointer arrays borrow the strings of argv and environment, so neither may change before
    // the spawn. Both arrays must end with a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input sees the end at once and cannot wait for a terminal. Output
    // goes to files and not pipes, so a child with much to say cannot block on a full pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a usable path. It returns
    // the error number itself, and errno is not consulted.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    else
        pid_ = pid;
}

ChildProcess::~ChildProcess() {
    // SIGKILL cannot be caught or ignored, so the wait inside stop comes to an end. The output
    // files are removed after that.
    if (started() && !reaped_) stop(SIGKILL);
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
}

bool ChildProcess::running() {
    if (!started() || reaped_) return false;
    int status = 0;
    // Zero means still running. Any other answer goes to finish, which marks the child as
    // collected, so a later wait() or stop() returns an empty ChildResult, while out() and err()
    // can still be read.
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    finish(status);
    return false;
}

std::string ChildProcess::out() const { return readFile(outPath_); }
std::string ChildProcess::err() const { return readFile(errPath_); }

ChildResult ChildProcess::finish(int status) {
    // Set because a collected pid may be given to another process, and a signal sent to it later
    // could hit the wrong one.
    reaped_ = true;
    ChildResult result;
    // An exit with 2 gives exited true, exitCode 2 and signal 0. A kill by SIGKILL gives exited
    // false, leaves exitCode at -1 and sets signal to 9.
    result.exited = WIFEXITED(status);
    if (result.exited) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = out();
    result.err = err();
    return result;
}

ChildResult ChildProcess::wait(std::chrono::milliseconds limit) {
    if (!started() || reaped_) return ChildResult{};
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    // waitpid has no time limit of its own, so the child is polled every 10 ms. Past the limit it
    // is killed, and the result then shows the signal.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) return stop(SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return finish(status);
}

ChildResult ChildProcess::stop(int signal) {
    if (!started() || reaped_) return ChildResult{};
    kill(pid_, signal);
    int status = 0;
    // This wait has no limit, so a child that catches the signal must still end. One that had
    // already ended but was not yet collected keeps its own status.
    waitpid(pid_, &status, 0);
    return finish(status);
}

ChildResult runChild(const std::vector<std::string>& argv, const Environment& env,
                     std::chrono::milliseconds limit) {
    ChildProcess child(argv, env);
    // The result holds copies of the output, since the destructor deletes the files as this
    // function returns.
    return child.wait(limit);
}

std::string testProgramDir() {
    // Taken from the running program and not from the working folder, which FrameTest changes for
    // each test.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}
#endif  // !_WIN32

// ---------------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Has to come before wxEntryStart, which uses this instance as the application object; wx
    // deletes it during cleanup.
    wxApp::SetInstance(new HarnessApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "cannot start the GUI toolkit (is DISPLAY set?)\n");
        return 2;
    }
#ifdef __WXMSW__
    // wxMSW's Yield dispatches messages (the poll timer's among them) only through the active
    // event loop; GTK's needs none.
    wxEventLoopGuarantor activeLoop;
#endif
    // The usual GUI log target shows messages in dialogs, which the guard below would report as
    // unexpected. The target it replaces is returned to the caller, who has to delete it.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(failOnAssert);
    UnexpectedDialogGuard guard;
    // wx asks the hook registered last first, so the hook of a wxTEST_DIALOG inside a test takes
    // precedence over this one, which stays for the whole run.
    guard.Register();

    // Kept in a variable because wx still has to be shut down before the result can become the
    // exit code.
    const int result = RUN_ALL_TESTS();

    guard.Unregister();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
