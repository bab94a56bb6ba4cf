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

#include <cstddef>
#include <cstdint>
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
    // Puts `device` in place of the current one (closed first and dropped); the port name
    // carries over to it and the parser is reset. For tests that script the port.
    void setDevice(std::unique_ptr<IODevice> device);

    // ---- receiving ----

    // Reads what is waiting at the port, at most 255 bytes a read, through the receive buffer
    // into the reply parser, and puts every finished reply into `replies` (cleared first), in
    // order of arrival, each classified once. Stops reading after the read that finished a
    // LoadFIAck or LoadDataAck: the upload that answers it reads the port itself.
    // Done (done = bytes read); NotOpen when closed (nothing read); PortFailed when the port
    // failed: the replies finished before the failure are still in `replies`, and the port is
    // left as it is. A partial frame waits in the parser for the next poll.
    Outcome poll(std::vector<Reply>& replies);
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
    // LoadFIReq, 7E 80 00; opens on demand. The board's LoadFIAck (through poll) asks for
    // uploadFunctionImage.
    Outcome requestFunctionImageLoad();
    // LoadDataReq, 7E 94 00; opens on demand. The board's LoadDataAck asks for uploadData.
    Outcome requestDataLoad();
    // StartDemo, 7E 8E 00, then the 16-byte settings block as a second write, only when the
    // frame went out whole (after a short frame the block would be misread); opens on demand.
    // ShortWrite when either write came back short.
    Outcome startDemo(const DemoSettings& settings);
    // StopDemo, 7E 8F 00. Does not open the port: NotOpen (nothing sent) when it is closed.
    Outcome stopDemo();

    // ---- transfers: stop-and-wait exchanges, each answer read with the 4000 ms timeout ----
    // Progress and cancel as TransferHooks says. Cancelled: the exchange in flight was
    // finished (its answer read) and nothing was sent after it; step is the exchange not
    // begun, done/total the progress reached. The port is never closed on a failure.

    // The Function Image upload that answers LoadFIAck: SendNdb; for each block SendDbHdr and
    // its words in SendDbData chunks of up to 128 bytes; SendDbHdr of the activation record;
    // FICheckSum; FIProdCode; then FILoaded awaited. Progress in bytes of the two blocks
    // (total 2 * (DB1_LEN + DB2_LEN)). On Done the image holds the product code and FI
    // version the board reported. Does not open the port: NotOpen when closed (nothing sent).
    // FileFailed when `image` holds no readable image (nothing sent). BoardFailed with
    // step FILoaded and answer 0x8D when the board refused the image (FILoadFailed).
    // No cancel once FIProdCode is answered: the board's verdict is read.
    Outcome uploadFunctionImage(FunctionImage& image, const TransferHooks& hooks = {});
    // The data upload that answers LoadDataAck: SendDataHdr with file.count(), then the first
    // count() bytes of `bytes` in SendData chunks of up to 128. Progress in bytes (total
    // count()). The board's verdict (DataLoaded or DataLoadFailed) comes later through poll.
    // Does not open the port: NotOpen when closed. FileFailed when `bytes` is null and
    // count() > 0 (nothing sent).
    Outcome uploadData(const DataFile& file, const uint8_t* bytes, const TransferHooks& hooks = {});
    // The flash download into the bootloader; opens on demand. Measures the file again (it may
    // have changed since it was picked), resets the reply parser (the flash reads the port
    // itself, so a reply the poll had begun is cut off), reads and drops stale input (at most
    // kMaxFlashDrainBytes), sends ArmCodeFlashReq with the 512-byte block count, writes each
    // block (the last padded with zeros) after the board's FlashReady, and awaits FlashDone
    // after the last. Progress in blocks written.
    // Done: the board took the whole file; the port is then closed (the board restarts).
    // FileFailed when the file cannot be read or holds not 1 to 130560 bytes (nothing sent),
    // or was cut short since it was measured (blocks before it sent). BoardFailed with awaited
    // 0x12 or 0x10 when a handshake byte was missing or wrong; at Step::Drain (nothing sent)
    // when the board was still talking after kMaxFlashDrainBytes were drained. Cancel is seen
    // after a FlashReady, before the next block: "cancelled after block done of total"; the
    // board then stays in its bootloader.
    Outcome flash(BinaryFile& file, const TransferHooks& hooks = {});

    static constexpr size_t kPollChunk = 255;
    static constexpr size_t kReceiveBufferSize = 1024;

private:
    // Runs the writes of one request: `writes` returns true when every byte went out.
    template <typename Writes>
    Outcome request(bool openOnDemand, Writes writes);

    std::string port_;
    std::unique_ptr<IODevice> device_;
    ReceiveBuffer receiveBuffer_{kReceiveBufferSize};
    ReplyParser parser_;
};
