/*
 * Carries out one command on one board and turns what happened into a BoardResult: verdict,
 * message, log lines and figures. runOnBoard builds a BoardRun, whose run() opens the session,
 * dispatches on the command and closes the session. Simple requests pass through query(), uploads
 * through hooks() and transferFailure(), and replies that a wait did not ask for go to other().
 * Failures are recorded through fail(), whose false return ends the chain of steps. A flash sends
 * the BinaryFile handed in, so refuseFile has to have read it first.
 */
#include "cli/commands.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "core/demo/demo_settings.h"
#include "core/demo/setting_names.h"
#include "core/log/rx_log_writer.h"
#include "core/protocol/board_session.h"
#include "core/protocol/reply_text.h"
#include "core/protocol/slow_link.h"
#include "core/receive/link_stats.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/data_file.h"
#include "core/transfer/firmware_name.h"
#include "core/transfer/function_image.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the port, and how long a restarting board is given between two
// VERSION requests.
constexpr auto kPollPause = std::chrono::milliseconds(2);
constexpr auto kRetryPause = std::chrono::milliseconds(500);
// Spacing of the --live lines, counted from the last line printed.
constexpr auto kLiveEvery = std::chrono::seconds(1);

// The kind is the first payload byte of a VERSION answer. Kinds 2 and 3 count as script kinds; any
// other value, 0 included, is neither, so awaitKind() goes on asking when it sees one.
constexpr uint8_t kBootloaderKind = 1;
bool isBootloaderKind(uint8_t kind) { return kind == kBootloaderKind; }
bool isScriptKind(uint8_t kind) { return kind == 2 || kind == 3; }

// The window's refusals of a file.
const char* const kFunctionImageRefused = "Could not read the Function Image!";
const char* const kDataFileRefused = "Could not read the data file!";
const char* const kBinaryFileRefused = "Could not read the binary File!";
const char* const kBinaryFileSize = "The binary File must hold 1 to 130560 bytes!";

// A refusal names the file after the window's text, and why when the reader knows.
std::string refusal(const char* text, const std::string& file, const std::string& why = {}) {
    // Gives "text (file)" without a reason and "text (file: why)" with one.
    return std::string(text) + " (" + file + (why.empty() ? "" : ": " + why) + ")";
}

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

// Decoded with wxWidgets' converter for file names, because the path comes as the bytes of a
// command line and not as wide text.
wxString pathText(const std::string& path) { return wxString(path.c_str(), *wxConvFileName); }

// The pattern may use at most three conversions, each for an unsigned; arguments it does not
// mention are ignored. Text beyond 63 characters is cut by snprintf, so patterns have to stay
// short.
std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Three significant digits without trailing zeros: 4.0 gives "4 s" and 0.25 gives "0.25 s", but
// 1500 turns into "1.5e+03 s".
std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", s);
    return text;
}

// Measured on the steady clock, so setting the system time during a run does not disturb a
// duration.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line on stdout during a run; the boards' threads take turns.
void printLiveLine(const std::string& line) {
    // One mutex for the whole process, since the function is shared by the runs of all boards. The
    // flush lets a program reading through a pipe see the line at once.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Two digits a byte with single spaces between: 0x0A, 0xFF gives "0A FF". No bytes give an empty
// string.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += format(text.empty() ? "%02X" : " %02X", b);
    return text;
}

// A reply too short to hold byte i reads as 0 there. An empty VERSION answer therefore has kind 0,
// which is not the bootloader's, and flash() then asks for RE-FLASH.
uint8_t byteAt(const Reply& reply, size_t i) {
    return i < reply.payload.size() ? reply.payload[i] : 0;
}

// What a failed session call means for the run: its verdict and one line saying why.
struct Failure {
    Verdict verdict;
    std::string message;
};

// In the two flash steps an awaited 0x10 is named FlashDone and any other value FlashReady; the
// remaining steps show the bare byte.
std::string awaitedName(const Outcome& o) {
    if (o.step == Step::ArmCodeFlash || o.step == Step::FlashBlock)
        return o.awaited == 0x10 ? "FlashDone (0x10)" : "FlashReady (0x12)";
    return format("0x%02X", o.awaited);
}

// A total of 0 means there is no progress to tell, and nothing is added. Otherwise done 3 of total
// 10 reads " (block 3 of 10)" in a flash step and " (3 of 10 bytes)" elsewhere.
std::string progressOf(const Outcome& o) {
    if (o.total == 0) return std::string();
    const bool blocks = o.step == Step::ArmCodeFlash || o.step == Step::FlashBlock;
    return format(blocks ? " (block %u of %u)" : " (%u of %u bytes)", o.done, o.total);
}

// Why a session call failed, in words: the serial layer's own text for a port failure.
Failure failureOf(const Outcome& o) {
    // Each kind but BoardFailed returns from the switch, so the lines after it deal with what the
    // board answered or left unanswered.
    switch (o.kind) {
    case Outcome::Kind::Done: return {Verdict::Ok, std::string()};
    case Outcome::Kind::OpenFailed:
    case Outcome::Kind::PortFailed: return {Verdict::PortFailure, o.text};
    case Outcome::Kind::ShortWrite:
        return {Verdict::PortFailure, "the port did not take the whole frame in time"};
    case Outcome::Kind::NotOpen: return {Verdict::PortFailure, "the port is not open"};
    case Outcome::Kind::FileFailed:
        return {Verdict::FileRefused, "the file cannot be read or is not allowed"};
    case Outcome::Kind::Cancelled:
        return {Verdict::Interrupted,
                std::string("interrupted before ") + stepName(o.step) + progressOf(o)};
    case Outcome::Kind::BoardFailed: break;
    }
    // This answer has a name of its own, so it is told apart before the general "was answered
    // with" text below.
    if (o.step == Step::FILoaded && o.answered && o.answer == 0x8D)
        return {Verdict::BoardFailed, "the board answered FILoadFailed"};
    if (o.step == Step::Drain)
        return {Verdict::BoardFailed, "the board was still talking after " +
                                          std::to_string(kMaxFlashDrainBytes) + " bytes"};
    // The step carries its progress into both messages below, for example "no answer to STEP
    // (block 3 of 10) within 4 s". The 4 s is fixed text and does not follow the run's
    // timeoutSeconds.
    const std::string step = stepName(o.step) + progressOf(o);
    if (!o.answered) return {Verdict::BoardFailed, "no answer to " + step + " within 4 s"};
    return {Verdict::BoardFailed, step + " was answered with " + format("0x%02X", o.answer) +
                                      ", not " + awaitedName(o)};
}

// The failure of a whole transfer: the window's text, then why.
Failure transferFailure(const char* windowText, const Outcome& o) {
    Failure f = failureOf(o);
    // The reason now follows a full sentence, so a lower-case ASCII first letter is raised: "no
    // answer" becomes "No answer". A text from the serial layer that starts with anything else
    // stays as it is.
    if (!f.message.empty() && f.message[0] >= 'a' && f.message[0] <= 'z') f.message[0] -= 32;
    f.message = std::string(windowText) + " " + f.message;
    return f;
}

// One run on one board, good for a single call of run(), which moves the result out. It keeps
// references to the invocation, firmware, display and interruption, so these have to outlive it.
class BoardRun {
public:
    BoardRun(const Invocation& invocation, const BinaryFile& firmware, const std::string& board,
             size_t index, bool severalBoards, ProgressDisplay& display,
             const Interruption& interruption)
        : inv_(invocation), firmware_(firmware), index_(index), severalBoards_(severalBoards),
          display_(display), interruption_(interruption), interrupted_(interruption.requested),
          session_(board) {
        result_.board = board;
    }

    // When begin() fails, the verdict and message are already set and no command is tried. The
    // commands return nothing; they leave their outcome in result_.
    BoardResult run() {
        if (!begin()) {
            session_.close();
            return std::move(result_);
        }
        switch (inv_.command) {
        case Command::Id:
            ask(&BoardSession::requestIdentity, ReplyAction::Identity, "ID",
                &BoardRun::addIdentityFigures);
            break;
        case Command::Version:
            ask(&BoardSession::requestFirmware, ReplyAction::Firmware, "VERSION",
                &BoardRun::addVersionFigures);
            break;
        case Command::Crc:
            ask(&BoardSession::requestCrc, ReplyAction::Crc, "CRC", &BoardRun::addCrcFigures);
            break;
        case Command::LoadFi: loadFunctionImage(); break;
        case Command::LoadData: loadData(); break;
        case Command::Start: start(); break;
        case Command::Stop: stop(); break;
        case Command::Rx: receive(); break;
        case Command::Flash: flash(); break;
        case Command::List: break;
        }
        session_.close();
        // Turns an interruption by SIGTERM or SIGHUP into Terminated and keeps the signal number.
        // failureOf() does not know the signal, so its "interrupted before ..." gets " (SIGTERM)"
        // added here, while a text from interruptedText() already holds the name and is left
        // alone.
        if (result_.verdict == Verdict::Interrupted && terminated()) {
            result_.verdict = Verdict::Terminated;
            result_.signal = interruption_.signal;
            if (result_.message.find(interruptName()) == std::string::npos)
                result_.message += " (" + interruptName() + ")";
        }
        return std::move(result_);
    }

private:
    enum class Wait { Got, TimedOut, Interrupted, PortFailed };

    // Opens the port and drops what an earlier program left waiting there (a late answer is
    // no answer to this run's requests).
    bool begin() {
        if (!check(session_.open(), "open")) return false;
        std::vector<Reply> stale;
        // At most 64 reads, so a board that keeps sending cannot hold the run here; normally a
        // read that reports nothing done ends the loop sooner.
        for (int reads = 0; reads < 64; ++reads) {
            const Outcome o = session_.poll(stale);
            if (!o.ok()) return check(o, "open");
            if (o.done == 0) break;
        }
        return true;
    }

    // A termination signal, not Ctrl-C, asked the run to end.
    bool terminated() const {
        // Read once, so that both comparisons see the same value even if another signal arrives
        // between them.
        const int sig = interruption_.signal;
        return sig == SIGTERM || sig == SIGHUP;
    }

    // Whatever is not SIGTERM or SIGHUP is called Ctrl-C, so the name means something only once an
    // interruption was requested.
    std::string interruptName() const {
        switch (interruption_.signal) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "Ctrl-C";
        }
    }

    std::string interruptedText() const {
        return terminated() ? "interrupted by " + interruptName() : "interrupted";
    }

    // Replaces an earlier verdict and message: the last failure recorded is the one reported. The
    // false return lets callers write "return fail(...)".
    bool fail(Verdict verdict, const std::string& message) {
        result_.verdict = verdict;
        result_.message = message;
        return false;
    }

    bool failWith(const Failure& failure) { return fail(failure.verdict, failure.message); }

    // True when the call was done; otherwise the run fails with what the outcome says.
    bool check(const Outcome& o, const std::string& what) {
        if (o.ok()) return true;
        Failure f = failureOf(o);
        // The serial layer's own text stands alone; other failures are prefixed with the call they
        // belong to, as in "Start: ...".
        if (!o.portFailed()) f.message = what + ": " + f.message;
        return failWith(f);
    }

    // A window text into the result's log, line by line.
    void record(const wxString& text) {
        // A trailing newline makes no extra entry: in "Loaded FI\n" the newline is at 9, the first
        // 9 characters are recorded and the rest is empty, which ends the loop. An empty line in
        // the middle does make an entry.
        std::string rest = utf8(text);
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            result_.log.push_back(logLine(rest.substr(0, end)));
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        }
    }

    // Recorded, and shown on stderr as it happens.
    void log(const wxString& text) {
        // The size before recording marks where the new lines begin, so lines already shown are
        // not shown again.
        const size_t first = result_.log.size();
        record(text);
        for (size_t i = first; i < result_.log.size(); ++i) display_.note(index_, result_.log[i]);
    }

    // A reply nobody waits for: received data goes to the receive log, the rest is shown as
    // the window would show it.
    void other(const Reply& reply) {
        // The mode takes part in the routing, so the same reply can end up in different places in
        // a receive mode and in another one.
        const reply_text::RoutedReply routed =
            reply_text::route(reply, isReceiveMode(inv_.settings.mode));
        switch (routed.place) {
        // Outside a receive run the log is not open, and writeRxLine() then drops the reply.
        case reply_text::ReplyPlace::ReceivedData: writeRxLine(reply); return;
        case reply_text::ReplyPlace::BoardText: {
            // Board text is shown but not kept in the result's log, unlike the two log places
            // below, which go through log().
            const std::string text = logLine(utf8(routed.text));
            if (!text.empty()) display_.note(index_, text);
            return;
        }
        case reply_text::ReplyPlace::ReflashLog:
        case reply_text::ReplyPlace::ConfigLog: log(routed.text); return;
        case reply_text::ReplyPlace::Nowhere: return;
        }
    }

    // Waits for a reply that `wanted` accepts (Got, the reply in `got`) for `limit` seconds,
    // until Ctrl-C (when `interruptible`) or a port failure (its outcome in portOutcome_).
    // Replies before it go to other(); those behind it wait for the next call.
    Wait await(const std::function<bool(const Reply&)>& wanted, Reply& got, double limit,
               bool interruptible = true) {
        // The limit is cut to whole milliseconds: 1.5 gives 1500, and anything under 0.001 gives
        // 0. A null flag makes the wait deaf to an interruption, which the waits for Stop's echo
        // need because the flag may already be set by then.
        const Outcome o = session_.await(
            wanted, got, std::chrono::milliseconds(long(limit * 1000)),
            interruptible ? &interrupted_ : nullptr, [this](const Reply& r) { other(r); });
        switch (o.kind) {
        case Outcome::Kind::Done: return Wait::Got;
        // For this call BoardFailed means that no accepted reply came within the limit.
        case Outcome::Kind::BoardFailed: return Wait::TimedOut;
        case Outcome::Kind::Cancelled: return Wait::Interrupted;
        // Every remaining kind counts as a port failure, and the outcome is kept because Wait
        // itself has no room for the reason.
        default: portOutcome_ = o; return Wait::PortFailed;
        }
    }

    // The action is captured by value, since the returned predicate is used after this call has
    // ended.
    static std::function<bool(const Reply&)> is(ReplyAction action) {
        return [action](const Reply& r) { return r.action == action; };
    }

    // Turns a wait that did not get its reply into the run's failure.
    bool waited(Wait wait, const std::string& what) {
        // Returns true only for Got; otherwise the failure is recorded here, so callers can chain
        // it with && and add nothing.
        switch (wait) {
        case Wait::Got: return true;
        case Wait::TimedOut:
            // Only an unanswered Start gets the hint. Getting it sends a VERSION request and may
            // wait another second, before the failure is recorded.
            return fail(Verdict::BoardFailed, "no answer to " + what + " within " +
                                                  seconds(inv_.timeoutSeconds) +
                                                  (what == "Start" ? bootloaderHint() : ""));
        case Wait::Interrupted: return fail(Verdict::Interrupted, what + ": " + interruptedText());
        case Wait::PortFailed: return check(portOutcome_, what);
        }
        return false;
    }

    // After a request left unanswered: a board in its bootloader answers VERSION only, and
    // the way out is a flash.
    std::string bootloaderHint() {
        // Leaves the result untouched: when VERSION cannot be sent, stays unanswered for 1 s or
        // reports another kind, the hint is empty and the caller's failure is reported without it.
        Reply fw;
        if (!session_.requestFirmware().ok() ||
            await(is(ReplyAction::Firmware), fw, 1.0) != Wait::Got || !isBootloaderKind(byteAt(fw, 0)))
            return std::string();
        return "; the board is in its bootloader (" + logLine(utf8(reply_text::forReply(fw))) +
               "): flash a firmware file (zeravel-cli flash FILE)";
    }

    // One request and the reply it asks for.
    bool query(Outcome (BoardSession::*request)(), ReplyAction action, const std::string& what,
               Reply& got) {
        // The wait begins only if the request went out. Whichever half fails has recorded the
        // failure, so callers just return.
        return check((session_.*request)(), what) &&
               waited(await(is(action), got, inv_.timeoutSeconds), what);
    }

    void addVersionFigures(const Reply& fw) {
        // The numbers are plain values while the version text is hexadecimal: bytes 03 10 02 give
        // major 16 and version "F03.10.02".
        result_.figures.add("kind", unsigned(byteAt(fw, 0)))
            .add("major", unsigned(byteAt(fw, 1)))
            .add("minor", unsigned(byteAt(fw, 2)))
            .add("version", format("F%02X.%02X.%02X", byteAt(fw, 0), byteAt(fw, 1), byteAt(fw, 2)));
    }

    // ID, VERSION and CRC: one request, and its answer as the window logs it.
    void ask(Outcome (BoardSession::*request)(), ReplyAction action, const char* name,
             void (BoardRun::*figures)(const Reply&)) {
        // Uses record() and not log(): the answer becomes the result's message, so it is not also
        // shown as a note while the run goes on.
        Reply reply;
        if (!query(request, action, name, reply)) return;
        const wxString text = reply_text::forReply(reply);
        record(text);
        result_.message = logLine(utf8(text));
        (this->*figures)(reply);
    }

    void addIdentityFigures(const Reply& id) {
        result_.figures.add("device_kind", unsigned(byteAt(id, 0)));
    }

    // The payload bytes in the order they came; an empty payload gives an empty figure.
    void addCrcFigures(const Reply& crc) { result_.figures.add("crc", hexBytes(crc.payload)); }

    // Progress on stderr; the first report comes once the board has asked for the upload,
    // and the log then says that the load has begun.
    TransferHooks hooks(const char* stage, const char* started = nullptr) {
        // The callback keeps this, stage and started as plain pointers, so the hooks must not
        // outlive the run and both texts have to last through the transfer; the callers pass
        // literals.
        TransferHooks h;
        h.progress = [this, stage, started](const Progress& p) {
            // startLogged_ belongs to the run, so the line appears once however many reports
            // follow. flash() passes no text and gets no such line.
            if (started != nullptr && !startLogged_) {
                startLogged_ = true;
                log(started);
            }
            display_.update(index_, stage, p.done, p.total);
        };
        // The transfer watches the same flag as the waits, so one interruption reaches both.
        h.cancel = &interrupted_;
        return h;
    }

    // How long the board's answers kept the transfer waiting; a slow link is said on stderr.
    void addAnswerFigures(const Outcome& o) {
        result_.figures.add("exchanges", unsigned(o.figures.exchanges))
            .add("answer_wait_median_ms", o.figures.medianMs)
            .add("answer_wait_p99_ms", o.figures.p99Ms)
            .add("low_latency", o.figures.lowLatency);
        // An empty text means there is nothing to say about the link, and then no note is shown.
        const std::string slow = slowLinkText(o.figures);
        if (!slow.empty()) display_.note(index_, slow);
    }

    // A Load's failure: before the board asked for the upload, said as the request's.
    void loadFailed(const char* windowText, Step request, const char* what, const Outcome& o) {
        // Silence at the request itself may mean a board in its bootloader, hence the hint. The
        // wait named is the session's kAnswerWait, not timeoutSeconds, because the session does
        // the waiting during a transfer.
        if (o.step == request && o.kind == Outcome::Kind::BoardFailed && !o.answered) {
            fail(Verdict::BoardFailed,
                 std::string("no answer to ") + what + " within " +
                     seconds(std::chrono::duration<double>(BoardSession::kAnswerWait).count()) +
                     bootloaderHint());
            return;
        }
        // A wrong answer or a port failure at the request step is told as the request's. A
        // cancelled request falls through and gets the window's text, like a failure further into
        // the upload.
        if (o.step == request && o.kind != Outcome::Kind::Cancelled) {
            check(o, what);
            return;
        }
        failWith(transferFailure(windowText, o));
    }

    void loadFunctionImage() {
        FunctionImage image;
        image.setPath(inv_.file);
        // Read again although refuseFile() has read it: that function keeps no image, and the file
        // may have changed since.
        if (image.readAll() != 0) {
            fail(Verdict::FileRefused, refusal(kFunctionImageRefused, inv_.file, image.refusal()));
            return;
        }
        // Timed from the request, as the window's upload is: the board's LoadFIAck is part of it.
        const auto started = Clock::now();
        const Outcome o = session_.loadFunctionImage(
            image, hooks("load-fi", "Function Image loading started...\n"));
        // Taken before anything else is done, so the time spent on logging or on the bootloader
        // hint does not count as loading time.
        const double took = secondsSince(started);
        if (!o.ok()) {
            loadFailed("Failed to load the Function Image!", Step::LoadFIReq,
                       "the Function Image Load request", o);
            return;
        }
        log("Loaded FI\n");
        log(reply_text::productCodeLines(image.productCode(), image.fiVersion()));
        result_.message = "Function Image loaded";
        // Four hexadecimal digits with leading zeros: 0x12A is given as "012A".
        result_.figures.add("product_code", format("%04X", image.productCode()))
            .add("fi_version", format("%04X", image.fiVersion()))
            .add("bytes", unsigned(o.total))
            .add("seconds", took);
        addAnswerFigures(o);
    }

    void loadData() {
        DataFile file;
        file.setPath(inv_.file);
        if (file.read() != 0) {
            fail(Verdict::FileRefused, refusal(kDataFileRefused, inv_.file, file.refusal()));
            return;
        }
        log(wxString::Format("%d bytes to load\n", int(file.count())));
        const auto started = Clock::now();
        const Outcome o =
            session_.loadData(file, hooks("load-data", "Data file loading started...\n"));
        // Asked before the outcome is looked at, since both success and failure can have a verdict
        // text. A failure that has one was answered by the board, so it is reported as
        // DataLoadFailed and skips loadFailed(), which looks for a missing answer.
        const wxString verdict = reply_text::dataVerdictText(o);
        if (!verdict.empty()) log(verdict);
        if (!o.ok() && !verdict.empty()) {
            fail(Verdict::BoardFailed, "Failed to load the data file! The board answered "
                                       "DataLoadFailed");
            return;
        }
        if (!o.ok()) {
            loadFailed("Failed to load the data file!", Step::LoadDataReq,
                       "the data file Load request", o);
            return;
        }
        result_.message = "Data file loaded";
        result_.figures.add("bytes", unsigned(file.count())).add("seconds", secondsSince(started));
        addAnswerFigures(o);
    }

    void addSettingsFigures(const DemoSettings& block) {
        const DemoSettingsInput& s = inv_.settings;
        // The mode is used as an index, so it has to be a value for which kModeNames has an entry.
        result_.figures.add("mode", kModeNames[size_t(s.mode)])
            .add("header", unsigned(s.headerLength))
            .add("data", unsigned(s.dataLength))
            .add("frames", unsigned(s.frameCount))
            .add("settings", hexBytes(std::vector<uint8_t>(block.bytes, block.bytes + 16)));
    }

    // StartDemo with the settings block, and its echo. Once StartDemo has gone the board may
    // be running though its echo has not come: a run that ends here still sends Stop.
    bool startRun() {
        // The settings go into the figures before anything is sent, so a start that fails still
        // reports what was asked for.
        const DemoSettings block = buildDemoSettings(inv_.settings);
        addSettingsFigures(block);
        // Nothing has gone out yet, so this is the one interruption that needs no Stop.
        if (interrupted_)
            return fail(Verdict::Interrupted, "Start: " + interruptedText() + " before StartDemo");
        const Outcome sent = session_.startDemo(block);
        if (!sent.ok()) {
            // Part of it went out: the board may have taken enough to start.
            if (sent.kind == Outcome::Kind::ShortWrite) session_.stopDemo();
            return check(sent, "Start");
        }
        Reply echo;
        const Wait wait = await(is(ReplyAction::StartEcho), echo, inv_.timeoutSeconds);
        if (wait == Wait::Got) {
            log(reply_text::forStatusReply(ReplyAction::StartEcho,
                                           isReceiveMode(inv_.settings.mode)));
            return true;
        }
        // Records the failure before Stop is tried. How Stop fares is not recorded, so the reason
        // why the start failed stays the one reported. After a port failure no Stop is sent.
        waited(wait, "Start");
        if (wait == Wait::Interrupted) {
            // As after a receive run: Stop, and what comes before its echo is still written.
            if (session_.stopDemo().ok() &&
                await(is(ReplyAction::StopEcho), echo, inv_.timeoutSeconds, false) == Wait::Got)
                log(reply_text::forStatusReply(ReplyAction::StopEcho,
                                               isReceiveMode(inv_.settings.mode)));
        } else if (wait == Wait::TimedOut) {
            // Sent without waiting for an echo, as the board has already left one request
            // unanswered.
            session_.stopDemo();
        }
        return false;
    }

    // StopDemo and its echo, also after Ctrl-C; received data that comes before the echo is
    // still written.
    bool stopRun() {
        // The wait ignores the interruption flag: Ctrl-C is one of the ways a receive run ends,
        // and a flag already set would cut the wait for the echo short.
        Reply echo;
        if (!check(session_.stopDemo(), "Stop") ||
            !waited(await(is(ReplyAction::StopEcho), echo, inv_.timeoutSeconds, false), "Stop"))
            return false;
        log(reply_text::forStatusReply(ReplyAction::StopEcho, isReceiveMode(inv_.settings.mode)));
        return true;
    }

    void start() {
        // On failure the message set by startRun() stands. No Stop follows a successful start;
        // that is a command of its own.
        if (startRun()) result_.message = "Demonstration started";
    }

    void stop() {
        if (stopRun()) result_.message = "Demonstration stopped";
    }

    void writeRxLine(const Reply& reply) {
        // After a failed write nothing more is written or counted; receiveUntilDone() notices the
        // failure and ends the run.
        if (!rxLog_.isOpen() || rxLog_.failed()) return;
        const wxScopedCharBuffer bytes = reply_text::forReply(reply).ToAscii();
        // A reply is counted only after its line was written, so the frame, byte and link figures
        // describe what went into the file.
        if (!rxLog_.write(std::string(bytes.data(), bytes.length())).ok) return;
        ++rxFrames_;
        rxBytes_ += reply.payload.size();
        if (link_) link_->onReply(reply.payload.data(), reply.payload.size(), Clock::now());
    }

    // The receive run: every RxData frame one line of the receive log, from Start until the
    // echo of Stop.
    void receive() {
        const std::string path = receiveLogPath(inv_.out, result_.board, severalBoards_);
        // Opened before StartDemo is sent: a refused path then leaves the board alone, and data
        // that arrives ahead of the start echo already has a file to go to.
        const FileResult opened = rxLog_.open(path);
        if (!opened.ok) {
            fail(Verdict::FileRefused, refusal("Log File Not Opened.", path, opened.reason));
            return;
        }
        result_.figures.add("file", path);
        const auto started = Clock::now();
        const DemoSettingsInput& s = inv_.settings;
        // Has to be in place before startRun(), whose wait may already pass received data to
        // writeRxLine().
        link_.emplace(receiveKindOfMode(s.mode), s.dataLength, s.frameCount, started);
        // Captures by reference and counts when called, so it describes the run as it stands at
        // that moment.
        const auto describe = [&] {
            return linkSummary(link_->figures(Clock::now())) + "; " + std::to_string(rxFrames_) +
                   " RxData replies written to " + path;
        };
        // Stop is sent here only if the receiving ended in an orderly way; a port failure breaks
        // the chain, and a failed start has dealt with Stop itself.
        const bool ran = startRun() && receiveUntilDone(started) && stopRun();
        // Closed after stopRun(), because data that comes before the echo is still written.
        // Closing can report a write failure too, so its result is looked at before any success is
        // claimed.
        const FileResult written = rxLog_.close();
        link_->finish(Clock::now());
        // Added on each path from here on, so failed runs carry their counts as well. When the
        // start failed, ended_by is empty.
        result_.figures.add("frames_received", rxFrames_)
            .add("bytes_received", rxBytes_)
            .add("seconds", secondsSince(started))
            .add("ended_by", endedBy_)
            .add("link", linkJson(link_->figures(Clock::now())));
        if (!written.ok) {
            // Whatever else happened, the log misses lines: that is the run's failure.
            fail(Verdict::WriteFailed, "could not write " + path + ": " + written.reason +
                                           (ran ? "; the run was stopped: " : "; ") + describe());
            return;
        }
        if (!ran) {
            // Keeps the reason given by the step that failed and adds what had been received until
            // then.
            result_.message += "; " + describe();
            return;
        }
        result_.message = "Receive run ended by " + endedBy_ + ": " + describe();
        // Such a run was stopped properly and is not marked Interrupted, which is the one verdict
        // run() converts, so Terminated is set here. A run ended by Ctrl-C keeps its verdict.
        if (terminated()) {
            result_.verdict = Verdict::Terminated;
            result_.signal = interruption_.signal;
        }
    }

    // With --json --live, the figures so far once a second.
    void showLive(Clock::time_point& next) {
        const Clock::time_point now = Clock::now();
        if (!inv_.json || !inv_.live || now < next) return;
        // Counted from now and not from the missed due time, so a delay causes no burst: a line
        // due at 5.0 s but printed at 7.3 s is followed by one at 8.3 s.
        next = now + kLiveEvery;
        JsonObject line;
        line.add("board", result_.board).add("command", "rx").add("live",
                                                                  linkJson(link_->figures(now)));
        printLiveLine(line.str());
    }

    bool receiveUntilDone(Clock::time_point started) {
        // The loop counts on poll() to refill this vector from empty, since it is not cleared
        // here. The method returns true for each ending that calls for Stop, a failed write
        // included, and false for a port failure.
        std::vector<Reply> replies;
        Clock::time_point nextLive = started + kLiveEvery;
        for (;;) {
            // Everything read so far is handled before the end is checked, so a run with --frames
            // can write more frames than asked for: at 98 of 100, a batch of 5 makes 103.
            for (; !pending_.empty(); pending_.pop_front()) other(pending_.front());
            showLive(nextLive);
            const double elapsed = secondsSince(started);
            // Progress runs in frames with --frames and in milliseconds with --seconds, 2.5 s of
            // 10 s being 2500 of 10000. With neither there is no end to measure against, and
            // nothing is shown.
            if (inv_.stopAtFrames)
                display_.update(index_, "rx", link_->frames(), inv_.settings.frameCount);
            else if (inv_.seconds)
                display_.update(index_, "rx", uint64_t(elapsed * 1000),
                                uint64_t(*inv_.seconds * 1000));
            // The order decides which cause is named when several hold at once: a failed write
            // comes before an interruption, and that before the limits.
            if (rxLog_.failed()) endedBy_ = "a failed write";
            else if (interrupted_) endedBy_ = interruptName();
            else if (inv_.seconds && elapsed >= *inv_.seconds) endedBy_ = "--seconds";
            else if (inv_.stopAtFrames && link_->frames() >= inv_.settings.frameCount)
                endedBy_ = "--frames";
            if (!endedBy_.empty()) return true;
            const Outcome o = session_.poll(replies);
            for (Reply& r : replies) pending_.push_back(std::move(r));
            // Replies that came along with a port failure are handled first: the next round writes
            // them and polls again, and the failure counts once nothing is pending.
            if (!o.ok() && pending_.empty()) {
                endedBy_ = "a port failure";
                return check(o, "receive run");
            }
            // Sleeps only when nothing came, so a busy link is read without pauses.
            if (replies.empty()) std::this_thread::sleep_for(kPollPause);
        }
    }

    // A pause that Ctrl-C cuts short; false when it did.
    bool pause(Clock::duration length) {
        // Slept in slices of 10 ms, which is about how long an interruption can go unnoticed.
        const auto end = Clock::now() + length;
        while (Clock::now() < end) {
            if (interrupted_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Catches a flag raised during the last slice or before a pause of no length.
        return !interrupted_;
    }

    // Asks VERSION until its kind is what `wanted` accepts, at most inv_.retries times: the
    // board restarts in between (and a USB adapter may come back under the same name).
    bool awaitKind(bool (*wanted)(uint8_t), const std::string& what, Reply& fw) {
        // Holds the reason of the latest failed try, which is the one reported. With retries at 0
        // the loop does not run and this first text is used.
        Failure last{Verdict::BoardFailed, "no answer to VERSION"};
        for (unsigned attempt = 1; attempt <= inv_.retries; ++attempt) {
            // The pause also comes before the first try, which gives the board time to begin its
            // restart.
            if (!pause(kRetryPause)) return fail(Verdict::Interrupted, what + ": " + interruptedText());
            // The port is closed after a failure during the wait below, so the next try opens it
            // again. Failing to open it uses up a try but does not end the run.
            if (!session_.isOpen()) {
                const Outcome o = session_.open();
                if (!o.ok()) {
                    last = failureOf(o);
                    continue;
                }
            }
            const Outcome sent = session_.requestFirmware();
            if (!sent.ok()) {
                last = failureOf(sent);
                continue;
            }
            Reply got;
            const Wait wait = await(is(ReplyAction::Firmware), got, inv_.timeoutSeconds);
            if (wait == Wait::Interrupted)
                return fail(Verdict::Interrupted, what + ": " + interruptedText());
            if (wait == Wait::PortFailed) {
                last = failureOf(portOutcome_);
                // Without this close isOpen() could stay true, and the remaining tries would go on
                // using a port whose device is gone.
                session_.close();
                continue;
            }
            if (wait == Wait::TimedOut) {
                last = {Verdict::BoardFailed, "no answer to VERSION"};
                continue;
            }
            // fw is replaced only on success; after a failure the caller still holds the earlier
            // answer.
            if (wanted(byteAt(got, 0))) {
                fw = std::move(got);
                return true;
            }
            // An answer of another kind uses up a try, for example when the board has not yet
            // restarted and still reports its old kind.
            last = {Verdict::BoardFailed,
                    "VERSION answered " + logLine(utf8(reply_text::forReply(got)))};
        }
        // The verdict follows the last try, so a port that stayed away gives PortFailure. The
        // parameter has to read on from "did not", as in "the board did not enter its bootloader
        // (no answer to VERSION, 5 tries)".
        return fail(last.verdict, "the board did not " + what + " (" + last.message + ", " +
                                      std::to_string(inv_.retries) + " tries)");
    }

    void flash() {
        Reply fw;
        if (!query(&BoardSession::requestFirmware, ReplyAction::Firmware, "VERSION", fw)) return;
        log(reply_text::forReply(fw));
        // A board already in its bootloader is flashed directly; any other has to be sent there
        // first and is then asked again.
        const bool reflash = !isBootloaderKind(byteAt(fw, 0));
        result_.figures.add("reflashed", reflash);
        if (reflash) {
            if (!check(session_.reFlash(), "RE-FLASH")) return;
            log("ReFlash Requested\n");
            if (!awaitKind(isBootloaderKind, "enter its bootloader", fw)) return;
            log(reply_text::forReply(fw));
        }
        // The seconds cover the transfer alone, without the restarts before and after it.
        const auto started = Clock::now();
        const Outcome o = session_.flash(firmware_, hooks("flash"));
        if (!o.ok()) {
            log("File failed to load.\n");
            failWith(transferFailure("File failed to load.", o));
            return;
        }
        log("File loaded into flash memory.\n");
        result_.figures.add("blocks", unsigned(o.total)).add("seconds", secondsSince(started));
        addAnswerFigures(o);
        // A finished transfer is not yet success: the board has to come back with kind 2 or 3. One
        // that stays in its bootloader uses up the tries and fails the run.
        if (!awaitKind(isScriptKind, "start its script after the flash", fw)) return;
        const wxString versionText = reply_text::forReply(fw);
        log(versionText);
        addVersionFigures(fw);
        Reply crcReply;
        if (!query(&BoardSession::requestCrc, ReplyAction::Crc, "CRC", crcReply)) return;
        log(reply_text::forReply(crcReply));
        addCrcFigures(crcReply);
        // Set after the CRC answer, so a failure in any earlier step keeps its own message.
        // verify() comes last because it adds to this text or replaces it.
        result_.message = "File loaded into flash memory. " + logLine(utf8(versionText));
        if (inv_.verify) verify(fw);
    }

    void verify(const Reply& fw) {
        const auto fields = firmwareNameFields(pathText(inv_.file));
        if (!fields) return;  // refused before anything was sent
        // The name's version parts are hexadecimal digits, as in the F.. text: "10" is 16 and
        // matches a byte 0x10. For board_F03.01.02.bin the board has to report 03 01 02.
        const auto hex = [](const wxString& s) { return std::strtoul(s.utf8_str(), nullptr, 16); };
        const bool same = fields->kind == long(byteAt(fw, 0)) &&
                          hex(fields->major) == byteAt(fw, 1) && hex(fields->minor) == byteAt(fw, 2);
        result_.figures.add("verified", same);
        if (same) {
            result_.message += " Verified against the file's name.";
            return;
        }
        // Replaces the success message and verdict, though the file is in flash by now; the log
        // lines and figures gathered before remain.
        fail(Verdict::BoardFailed,
             "verification failed: the board reports kind " + std::to_string(byteAt(fw, 0)) +
                 format(", version %02X.%02X", byteAt(fw, 1), byteAt(fw, 2)) +
                 "; the file's name announces kind " + std::to_string(fields->kind) +
                 ", version " + utf8(fields->major) + "." + utf8(fields->minor));
    }

    const Invocation& inv_;
    const BinaryFile& firmware_;
    size_t index_;
    bool severalBoards_;
    ProgressDisplay& display_;
    const Interruption& interruption_;
    // Refers to the requested flag of interruption_; its address is what the waits and transfers
    // are given to watch.
    const std::atomic<bool>& interrupted_;
    BoardSession session_;
    BoardResult result_;
    // Replies read by receiveUntilDone() and not yet passed to other(), oldest first.
    std::deque<Reply> pending_;
    // Meaningful only right after a wait returned PortFailed; the next such wait overwrites it.
    Outcome portOutcome_;
    RxLogWriter rxLog_;
    std::optional<LinkStats> link_;  // from the start of a receive run
    uint64_t rxFrames_ = 0;
    uint64_t rxBytes_ = 0;
    // Empty while the receive run goes on; setting it is what ends the loop.
    std::string endedBy_;
    bool startLogged_ = false;
};

}  // namespace

// Returns the reason for refusing the file, or nothing when it is accepted or the command takes
// none. For the two loads the file is read as a trial and dropped; a flash leaves its content in
// firmware for the runs to send.
std::optional<std::string> refuseFile(const Invocation& inv, BinaryFile& firmware) {
    switch (inv.command) {
    case Command::LoadFi: {
        FunctionImage image;
        image.setPath(inv.file);
        if (image.readAll() != 0)
            return refusal(kFunctionImageRefused, inv.file, image.refusal());
        return std::nullopt;
    }
    case Command::LoadData: {
        DataFile file;
        file.setPath(inv.file);
        if (file.read() != 0) return refusal(kDataFileRefused, inv.file, file.refusal());
        return std::nullopt;
    }
    case Command::Flash: {
        firmware.setPath(inv.file);
        // Measured first, so that the size is judged before the content is read.
        if (firmware.measure() != 0)
            return refusal(kBinaryFileRefused, inv.file, firmware.refusal());
        if (!firmware.sizeAllowed()) return refusal(kBinaryFileSize, inv.file);
        if (firmware.read() != 0) return refusal(kBinaryFileRefused, inv.file, firmware.refusal());
        // A name without a version is refused here, before any board is touched, because after the
        // flash there would be nothing to compare with.
        if (inv.verify && !firmwareNameFields(pathText(inv.file)))
            return inv.file + " cannot be verified: its name carries no version (..._Fkk.mm.nn, "
                              "as in board_F03.01.02.bin)";
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Only a flash has something to announce; other commands get an empty list. One text may hold
// several lines, so it is split, and empty lines are dropped.
std::vector<std::string> fileAnnouncement(const Invocation& inv) {
    std::vector<std::string> lines;
    if (inv.command != Command::Flash) return lines;
    for (const wxString& text : firmwareNameLines(pathText(inv.file))) {
        std::istringstream in(utf8(text));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

BoardResult runOnBoard(const Invocation& invocation, const BinaryFile& firmware,
                       const std::string& board, size_t index, bool severalBoards,
                       ProgressDisplay& display, const Interruption& interruption) {
    // The temporary lives until run() has returned, and the result is moved out by value, so
    // nothing refers to it afterwards.
    return BoardRun(invocation, firmware, board, index, severalBoards, display, interruption)
        .run();
}
