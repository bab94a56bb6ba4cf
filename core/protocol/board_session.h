// The host's side of one board on one serial port: the mirror of the simulator's BoardLogic.
// It owns the port (IODevice), the receive buffer and the reply parser; it sends the requests,
// runs the uploads and the flash, and hands back what the board answered as classified replies.
// Nothing here shows anything: every call reports one Outcome, which the caller turns into its
// own texts (the window its status line, logs and boxes; the command line its output).
//
// Threads: a session is not shared between threads. Whoever calls a transfer owns the session
// (and so the port) for the whole call; no other call may run meanwhile, the poll included.
// The only things another thread may touch during a transfer are the cancel flag it passed in
// TransferHooks and whatever its progress callback writes to (the callback runs on the
// transfer's thread).
//
// Port policy, kept as the window has always had it:
// - Calls marked "opens on demand" open a closed port first (Outcome::opened then true).
// - OpenFailed always leaves the port closed.
// - A request (queries, RE-FLASH, Load requests, Start, Stop) that meets a port failure closes
//   the port before it returns.
// - The poll and the transfers leave the port as it is on every failure; the caller decides
//   (the window reopens it quietly with reopen()).
// - Every open and close resets the reply parser, so a frame cut off by the change is never
//   completed with another connection's bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/demo/demo_settings.h"
#include "core/link/io_device.h"
#include "core/link/outcome.h"
#include "core/link/receive_buffer.h"
#include "core/protocol/reply_parser.h"

class BinaryFile;
class DataFile;
class FunctionImage;

class BoardSession {
public:
    // On a real serial port named `port` ("" for none yet; "/dev/ttyUSB0", "COM3"). Nothing is
    // opened until a call needs it.
    explicit BoardSession(std::string port = std::string());
    // On `device` (a test double, or a device a benchmark times); the session owns it and
    // gives it the port name. `device` must not be null.
    explicit BoardSession(std::unique_ptr<IODevice> device, std::string port = std::string());
    ~BoardSession();  // closes the port; never throws
    BoardSession(const BoardSession&) = delete;
    BoardSession& operator=(const BoardSession&) = delete;

    // ---- the port ----

    // The name the next open uses; neither opens nor closes. The session keeps its own copy.
    void setPort(std::string port);
    const std::string& port() const { return port_; }
    bool isOpen();
    // Opens a closed port: Done (opened true); Done (opened false) when already open;
    // OpenFailed otherwise (fault NoPort when no name is set).
    Outcome open();
    // Closes; never throws, also when the device vanished. Closing a closed port does nothing
    // but reset the parser.
    void close();
    // Close, then one attempt to open: the recovery after a poll found the port failing.
    // Done or OpenFailed (the port then stays closed until a call opens it).
    Outcome reopen();
    // The device choice: closes the port, takes `port`, opens it. Done or OpenFailed. On
    // OpenFailed the new name stays set; the caller may setPort() back to the last good one.
    Outcome selectPort(std::string port);
    // For a program ending from a signal handler without closing its sessions: every port the
    // process holds open is left so that the next program may open it (exclusive flag cleared,
    // lock dropped). Async-signal-safe.
    static void releasePortsForExit();
    // Puts `device` in place of the current one (closed first and dropped); the port name
    // carries over to it and the parser is reset. For tests that script the port.
    void setDevice(std::unique_ptr<IODevice> device);

    // ---- receiving ----

    // Reads what is waiting at the port, at most 255 bytes a read, through the receive buffer
    // into the reply parser, and puts every finished reply into `replies` (cleared first), in
    // order of arrival, each classified once; replies a whole operation read past while it
    // waited for its own answer come first.
    // Done (done = bytes read); NotOpen when closed (nothing read, but kept replies are
    // returned); PortFailed when the port failed: the replies finished before the failure are
    // still in `replies`, and the port is left as it is. A partial frame waits in the parser
    // for the next poll.
    Outcome poll(std::vector<Reply>& replies);
    // Reads until a reply that `wanted` accepts arrives: Done, the reply in `got`. BoardFailed
    // (answered false) when `limit` passes first; Cancelled when `cancel` is set (read between
    // reads); NotOpen when the port is closed; PortFailed when it fails (left as it is).
    // Every other reply read meanwhile goes to `others` in order of arrival or, when `others`
    // is empty, is kept for the next poll. Replies behind the wanted one stay for the next
    // call. Never sends anything.
    Outcome await(const std::function<bool(const Reply&)>& wanted, Reply& got,
                  std::chrono::milliseconds limit, const std::atomic<bool>* cancel = nullptr,
                  const std::function<void(const Reply&)>& others = {});
    // Bytes waiting at the port, not yet read; 0 when it is closed or the count fails.
    size_t waiting();
    // Where the parser is in the reply it is cutting out (WaitStart: between replies).
    ReplyParser::State replyState() const { return parser_.state(); }

    // ---- requests: one frame each, no answer awaited (the answer comes through poll) ----
    // Each returns Done, ShortWrite, OpenFailed (for those that open on demand) or PortFailed
    // (port closed).

    // WhoAreYou, 7E 0F; opens on demand. Answered by a WhoAreYouAck (ReplyAction::Identity).
    Outcome requestIdentity();
    // FirmwareReq, 7E 41 00; opens on demand. Answered by FirmwareAck (ReplyAction::Firmware).
    Outcome requestFirmware();
    // CrcReq, 7E 43 00; opens on demand. Answered by CrcAck (ReplyAction::Crc).
    Outcome requestCrc();
    // ReFlash with the guard word, 7E 40 04 B0 07 F1 A5; opens on demand. The board answers
    // nothing and restarts into its bootloader, so the port is closed afterwards (also after a
    // short write).
    Outcome reFlash();
    // StartDemo, 7E 8E 00, then the 16-byte settings block as a second write, only when the
    // frame went out whole (after a short frame the block would be misread); opens on demand.
    // ShortWrite when either write came back short.
    Outcome startDemo(const DemoSettings& settings);
    // StopDemo, 7E 8F 00. Does not open the port: NotOpen (nothing sent) when it is closed.
    Outcome stopDemo();

    // ---- transfers: stop-and-wait exchanges, each answer read with the 4000 ms timeout ----
    // Progress and cancel as TransferHooks says. Cancelled: the exchange in flight was
    // finished (its answer read) and nothing was sent after it; step is the exchange not
    // begun, done/total the progress reached. Once the request is out the port is never
    // closed on a failure.

    // The whole Function Image Load; opens on demand. LoadFIReq (7E 80 00); its LoadFIAck
    // awaited for kAnswerWait (BoardFailed at Step::LoadFIReq, awaited 0x81, when it does not
    // come); then the upload it asks for: SendNdb; for each block SendDbHdr and its words in
    // SendDbData chunks of up to 128 bytes; SendDbHdr of the activation record; FICheckSum;
    // FIProdCode; then FILoaded awaited. Progress in bytes of the two blocks (total
    // 2 * (DB1_LEN + DB2_LEN)), the first report (done 0) once the board has asked for the
    // upload. On Done the image holds the product code and FI version the board reported.
    // FileFailed when `image` holds no readable image (nothing sent). BoardFailed with step
    // FILoaded and answer 0x8D when the board refused the image (FILoadFailed). OpenFailed,
    // PortFailed or ShortWrite at Step::LoadFIReq: the request did not go out (as for the
    // other requests, a port failure then closes the port). No cancel once FIProdCode is
    // answered: the board's verdict is read.
    Outcome loadFunctionImage(FunctionImage& image, const TransferHooks& hooks = {});
    // The whole data Load; opens on demand. LoadDataReq (7E 94 00); its LoadDataAck awaited
    // (Step::LoadDataReq, awaited 0x95); SendDataHdr with file.count(), then the bytes the
    // file's last read() took, in SendData chunks of up to 128; then the board's verdict
    // awaited for kAnswerWait (Step::DataLoaded, awaited 0x98; answer 0x99 when the board
    // answered DataLoadFailed). Progress in bytes (total count()), the first report once the
    // board has asked for the upload. Failures at the request as for loadFunctionImage.
    Outcome loadData(const DataFile& file, const TransferHooks& hooks = {});
    // The flash download into the bootloader; opens on demand. Sends the copy the file's last
    // read() took (so it cannot change during the flash, and one copy may serve several
    // sessions on their own threads), resets the reply parser (the flash reads the port
    // itself, so a reply the poll had begun is cut off), reads and drops stale input (at most
    // kMaxFlashDrainBytes), sends ArmCodeFlashReq with the 512-byte block count, writes each
    // block (the last padded with zeros) after the board's FlashReady, and awaits FlashDone
    // after the last. Progress in blocks written.
    // Done: the board took the whole file; the port is then closed (the board restarts).
    // FileFailed when the file holds no copy (no read(), or it failed; nothing sent).
    // BoardFailed with awaited
    // 0x12 or 0x10 when a handshake byte was missing or wrong; at Step::Drain (nothing sent)
    // when the board was still talking after kMaxFlashDrainBytes were drained. Cancel is seen
    // after a FlashReady, before the next block: "cancelled after block done of total"; the
    // board then stays in its bootloader.
    Outcome flash(const BinaryFile& file, const TransferHooks& hooks = {});

    static constexpr size_t kPollChunk = 255;
    // How long an operation waits for the board's answer: the port's read timeout.
    static constexpr std::chrono::milliseconds kAnswerWait{4000};
    static constexpr size_t kReceiveBufferSize = 1024;

private:
    // Runs the writes of one request: `writes` returns true when every byte went out.
    template <typename Writes>
    Outcome request(bool openOnDemand, Writes writes);
    // Reads what waits at the port into the parser; finished replies go to pending_. Stops
    // parsing after a reply `stopAt` accepts (the rest stays in the receive buffer). Done
    // (done = bytes read), or PortFailed.
    Outcome readReplies(const std::function<bool(const Reply&)>& stopAt);
    // A request whose answer asks for an upload: the request, then the answer awaited.
    Outcome requestUpload(Step step, bool (*send)(IODevice&), ReplyAction ack, uint8_t code);

    std::string port_;
    std::unique_ptr<IODevice> device_;
    ReceiveBuffer receiveBuffer_{kReceiveBufferSize};
    ReplyParser parser_;
    // Replies read but not yet handed out: behind an awaited one, or kept by a whole operation.
    std::deque<Reply> pending_;
};
