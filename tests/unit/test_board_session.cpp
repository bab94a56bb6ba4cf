// The board session against the simulated board on a pty (in process): requests, the poll,
// the uploads and the flash, with what the board received checked as literal hex from its
// trace; cancel between exchanges, progress, and port failures as values.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/board_session.h"
#include "core/protocol/reply_text.h"
#include "core/protocol/slow_link.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/data_file.h"
#include "core/transfer/function_image.h"
#include "sim/board.h"
#include "tests/unit/fake_io_device.h"
#include "tests/unit/transfer_test_support.h"

namespace {

using namespace transfer_test;
using Kind = Outcome::Kind;
using Clock = std::chrono::steady_clock;

// "H>B " and the bytes of `text` as the board's trace writes them.
std::string hostLine(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line = "H>B";
    for (uint8_t b : hex(text)) {
        line += ' ';
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line;
}

std::vector<std::string> hostLines(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const std::string& t : texts) lines.push_back(hostLine(t));
    return lines;
}

// A frame from the board's answer table: its code and payload.
struct Answer {
    ReplyAction action;
    uint8_t code;
    const char* payload;
};

void expectReply(const Reply& reply, const Answer& answer) {
    EXPECT_EQ(reply.action, answer.action);
    EXPECT_EQ(reply.code, answer.code);
    EXPECT_EQ(reply.payload, hex(answer.payload));
}

// The real port, watched: the size of every read, and a cancel flag raised by the Nth write
// once it went out, so the exchange it begins is in flight when the flag goes up.
class WatchedDevice : public IODevice {
public:
    size_t read(uint8_t* buffer, size_t count) override {
        readSizes.push_back(count);
        return IODevice::read(buffer, count);
    }
    size_t write(const uint8_t* data, size_t count) override {
        const size_t done = IODevice::write(data, count);
        if (++writes == cancelAtWrite) cancel.store(true);
        return done;
    }
    std::vector<size_t> readSizes;
    int writes = 0;
    int cancelAtWrite = -1;
    std::atomic<bool> cancel{false};
};

// A small Function Image: block 1 holds 65 words (one chunk of 128 bytes and one of 2), block 2
// two words; the checksums are the 32-bit sums of each block's words.
const char kImage[] =
    "#define N_DB 0x0002\n#define DB1_PTR 0x0100\n#define DB1_LEN 0x0041\n"
    "#define DB1_CHK_HI 0x0005\n#define DB1_CHK_LO 0xE052\n"
    "#define DB2_PTR 0x0200\n#define DB2_LEN 0x0002\n"
    "#define DB2_CHK_HI 0x0000\n#define DB2_CHK_LO 0xBEF0\n"
    "#define ACTIVATE_PTR 0x0300\n#define ACTIVATE_LEN 0x0002\n"
    "U16 db1 [DB1_LEN] = {\n0xA1B2,\n";

const std::vector<std::string> kImageUpload = {
    "7E 82 01 02",
    "7E 84 04 01 00 00 41",
    "7E 86 80 B2 A1 " + repeat("34 12", 63),
    "7E 86 02 D4 C3",
    "7E 84 04 02 00 00 02",
    "7E 86 04 01 00 EF BE",
    "7E 84 04 03 00 00 02",
    "7E 88 04 05 00 52 E0 00 00 F0 BE",
    "7E 8A 00",
};

// 1100 bytes: two full blocks and 76 bytes of a third.
const std::vector<std::string> kFlashBlocks = {
    repeat("A5", 512), repeat("5A", 512), repeat("11", 76) + repeat("00", 436)};

enum class Transfer { FunctionImage, Data, Flash };

class SessionOnBoard : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text = kImage;
        for (int i = 0; i < 63; ++i) text += "0x1234, ";
        text += "\n0xC3D4 };\nU16 db2 [DB2_LEN] = {\n0x0001, 0xBEEF };\n";
        image.setPath(dir.write("image.h", text));
        ASSERT_EQ(image.readAll(), 0);
        useData("0x01, 0x02 0x03\n");
        firmware.setPath(dir.write("board_F03.01.02.bin", hex(kFlashBlocks[0] + kFlashBlocks[1] +
                                                             repeat("11", 76))));
        ASSERT_EQ(firmware.read(), 0);
    }

    // A board with `options`, and a session on its port (closed), watched.
    void start(sim::Options options = {}) {
        session.reset();
        board = std::make_unique<sim::Board>(options);
        board->start();
        auto device = std::make_unique<WatchedDevice>();
        watched = device.get();
        session = std::make_unique<BoardSession>(std::move(device), board->path());
    }

    void useData(const std::string& text) {
        dataFile.setPath(dir.write("data.txt", text));
        ASSERT_EQ(dataFile.read(), 0);
    }

    // Polls until `count` replies came, the port failed or 3 s passed.
    std::vector<Reply> pollFor(size_t count, Outcome* last = nullptr) {
        std::vector<Reply> all, batch;
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (all.size() < count && Clock::now() < end) {
            const Outcome o = session->poll(batch);
            all.insert(all.end(), batch.begin(), batch.end());
            if (last) *last = o;
            if (!o.ok()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return all;
    }

    // What the host sent, one unit a line, as the board traced it.
    std::vector<std::string> sent() const {
        std::vector<std::string> lines;
        for (const std::string& line : board->trace())
            if (line.rfind("H>B", 0) == 0) lines.push_back(line);
        return lines;
    }

    // One whole operation: a Load (request, acknowledgement, upload, verdict) or the flash.
    Outcome run(Transfer transfer, const TransferHooks& hooks) {
        if (transfer == Transfer::Flash) return session->flash(firmware, hooks);
        return transfer == Transfer::FunctionImage ? session->loadFunctionImage(image, hooks)
                                                   : session->loadData(dataFile, hooks);
    }

    TempDir dir;
    FunctionImage image;
    DataFile dataFile;
    BinaryFile firmware;
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<BoardSession> session;
    WatchedDevice* watched = nullptr;
};

TEST(PortFailureOf, EachFailureOfTheSerialLayerKeepsItsKind) {
    struct Case {
        std::function<void()> fails;
        PortFault fault;
    };
    const Case cases[] = {
        {[] { throw serial::SerialException("open twice"); }, PortFault::AlreadyOpen},
        {[] { throw serial::PortNotOpenedException("closed"); }, PortFault::NotOpen},
        {[] { throw serial::IOException("gone"); }, PortFault::Io},
        {[] { throw serial::Error("other"); }, PortFault::Io},
        {[] { throw std::invalid_argument("no name"); }, PortFault::NoPort},
    };
    for (const Case& c : cases) {
        const auto failure = portFailureOf(c.fails);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->fault, c.fault);
        EXPECT_FALSE(failure->text.empty());
    }
    EXPECT_FALSE(portFailureOf([] {}).has_value());
    EXPECT_THROW(portFailureOf([] { throw std::runtime_error("not the port's"); }),
                 std::runtime_error);
}

TEST_F(SessionOnBoard, RequestsGoOutAsFramesAndComeBackClassifiedOnce) {
    sim::Options options;
    options.firmware = hex("31 32 33 34 35 36 37 38 39");  // "123456789": CRC-32 CBF43926
    start(options);
    struct Case {
        const char* name;
        std::function<Outcome(BoardSession&)> call;
        const char* frame;
        Answer answer;
        const char* logged;  // the reply's text in the window's log
    };
    const Case cases[] = {
        {"ID", [](BoardSession& s) { return s.requestIdentity(); }, "7E 0F",
         {ReplyAction::Identity, 0x0F, "08 4B 4D 37 33 31 36 42 00 00 01 2C 5A 02"},
         "Device is KM7316B \n"},
        {"VERSION", [](BoardSession& s) { return s.requestFirmware(); }, "7E 41 00",
         {ReplyAction::Firmware, 0x42, "03 01 02"}, "KM7316B ZERAVEL-22: F03.01.02\n"},
        {"CRC", [](BoardSession& s) { return s.requestCrc(); }, "7E 43 00",
         {ReplyAction::Crc, 0x44, "CB F4 39 26"}, "Firmware CRC: 0xCB, 0xF4, 0x39, 0x26, \n"},
    };
    std::vector<std::string> frames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session->close();
        const Outcome first = c.call(*session);
        EXPECT_EQ(first.kind, Kind::Done);
        EXPECT_TRUE(first.opened);  // opened on demand
        const std::vector<Reply> replies = pollFor(1);
        ASSERT_EQ(replies.size(), 1u);
        expectReply(replies[0], c.answer);
        EXPECT_EQ(reply_text::forReply(replies[0]), c.logged);
        EXPECT_FALSE(c.call(*session).opened);  // already open
        ASSERT_EQ(pollFor(1).size(), 1u);
        frames.insert(frames.end(), 2, c.frame);
    }

    // Stop needs an open port and never opens one.
    session->close();
    EXPECT_EQ(session->stopDemo().kind, Kind::NotOpen);
    EXPECT_FALSE(session->isOpen());
    ASSERT_TRUE(session->open().opened);
    EXPECT_EQ(session->stopDemo().kind, Kind::Done);
    const std::vector<Reply> stopped = pollFor(1);
    ASSERT_EQ(stopped.size(), 1u);
    expectReply(stopped[0], {ReplyAction::StopEcho, 0x8F, ""});
    frames.push_back("7E 8F 00");
    EXPECT_EQ(sent(), hostLines(frames));
}

TEST_F(SessionOnBoard, StartDemoSendsTheSettingsBlockAsASecondWrite) {
    start();
    DemoSettings settings;
    const Bytes block = hex("05 01 00 00 0A 01 02 00 04 01 01 01 C3 0B 80 00");  // mode 2: TX PRBS
    std::copy(block.begin(), block.end(), settings.bytes);
    const Outcome started = session->startDemo(settings);
    EXPECT_EQ(started.kind, Kind::Done);
    EXPECT_TRUE(started.opened);
    const std::vector<Reply> replies = pollFor(2);
    ASSERT_EQ(replies.size(), 2u);
    expectReply(replies[0], {ReplyAction::StartEcho, 0x8E, ""});
    expectReply(replies[1], {ReplyAction::TxPrbsStarted, 0x90, ""});
    EXPECT_EQ(sent(), hostLines({"7E 8E 00 05 01 00 00 0A 01 02 00 04 01 01 01 C3 0B 80 00"}));
    EXPECT_EQ(board->lastSettings(), block);
    // Frame and block are two writes: a short frame must keep the block back.
    EXPECT_EQ(watched->writes, 2);
}

TEST_F(SessionOnBoard, PollReadsAtMost255BytesAndClassifiesAReceiveRun) {
    sim::Options options;
    options.rxWire = true;
    start(options);
    DemoSettings settings;
    // RX RTCM, 600 data bytes in one frame: RxData payloads of 255, 255 and 90.
    const Bytes block = hex("05 02 58 00 01 01 00 00 04 01 01 01 C3 0B 80 00");
    std::copy(block.begin(), block.end(), settings.bytes);
    ASSERT_TRUE(session->startDemo(settings).ok());
    watched->readSizes.clear();
    const std::vector<Reply> replies = pollFor(5);
    ASSERT_EQ(replies.size(), 5u);
    expectReply(replies[0], {ReplyAction::StartEcho, 0x8E, ""});
    EXPECT_EQ(replies[1].action, ReplyAction::BoardText);
    EXPECT_EQ(std::string(replies[1].payload.begin(), replies[1].payload.end()),
              "Frame 1 of 1\n");
    size_t received = 0;
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(replies[i].action, ReplyAction::RxData);
        EXPECT_EQ(replies[i].code, 0x93);
        received += replies[i].payload.size();
    }
    EXPECT_EQ(received, 600u);
    EXPECT_EQ(replies[4].payload.size(), 90u);
    ASSERT_FALSE(watched->readSizes.empty());
    for (size_t n : watched->readSizes) EXPECT_LE(n, 255u);
}

TEST(SessionAwait, TakesTheWantedReplyAndKeepsTheRestInOrder) {
    auto device = std::make_unique<FakeIODevice>();
    FakeIODevice& fake = *device;
    BoardSession session(std::move(device), "fake");
    ASSERT_TRUE(session.open().ok());
    const auto is = [](ReplyAction action) {
        return [action](const Reply& r) { return r.action == action; };
    };
    // Both Load acknowledgements in one read, between two StopDemo echoes.
    fake.queueHex("7E 8F 00 7E 81 00 7E 95 00 7E 8F 00");
    Reply got;
    ASSERT_TRUE(session.await(is(ReplyAction::LoadFIAck), got, std::chrono::milliseconds(100))
                    .ok());
    EXPECT_EQ(got.action, ReplyAction::LoadFIAck);
    // Without a sink the echo before it is kept; the second acknowledgement stays for its own
    // wait, ahead of what follows it.
    std::vector<ReplyAction> sunk;
    ASSERT_TRUE(session
                    .await(is(ReplyAction::LoadDataAck), got, std::chrono::milliseconds(100),
                           nullptr, [&](const Reply& r) { sunk.push_back(r.action); })
                    .ok());
    EXPECT_EQ(got.action, ReplyAction::LoadDataAck);
    EXPECT_EQ(sunk, std::vector<ReplyAction>{ReplyAction::StopEcho});
    std::vector<Reply> replies;
    EXPECT_TRUE(session.poll(replies).ok());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].action, ReplyAction::StopEcho);

    // Nothing wanted comes: the bound ends the wait, unanswered; a raised flag ends it at once.
    Outcome late = session.await(is(ReplyAction::LoadFIAck), got, std::chrono::milliseconds(30));
    EXPECT_EQ(late.kind, Outcome::Kind::BoardFailed);
    EXPECT_FALSE(late.answered);
    std::atomic<bool> cancel{true};
    EXPECT_EQ(session.await(is(ReplyAction::LoadFIAck), got, std::chrono::seconds(10), &cancel)
                  .kind,
              Outcome::Kind::Cancelled);
    session.close();
    EXPECT_EQ(session.await(is(ReplyAction::LoadFIAck), got, std::chrono::seconds(10)).kind,
              Outcome::Kind::NotOpen);
}

TEST(SessionPoll, AFrameCutByCloseOrOpenIsDropped) {
    auto device = std::make_unique<FakeIODevice>();
    FakeIODevice& fake = *device;
    BoardSession session(std::move(device), "fake");
    std::vector<Reply> replies;
    fake.queueHex("7E 42 03 01");  // FirmwareAck cut after one payload byte
    EXPECT_TRUE(session.poll(replies).ok());
    EXPECT_TRUE(replies.empty());
    // The rest arrives after a reconnect: without the reset it would finish the old frame.
    EXPECT_TRUE(session.reopen().ok());
    fake.queueHex("02 03 7E 8F 00");
    EXPECT_TRUE(session.poll(replies).ok());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].action, ReplyAction::StopEcho);

    session.close();
    EXPECT_EQ(session.poll(replies).kind, Kind::NotOpen);
    EXPECT_TRUE(replies.empty());
}

// The flash reads the port itself, so a frame the poll had begun is cut off there too.
TEST(SessionPoll, AFrameCutByTheFlashIsDropped) {
    auto device = std::make_unique<FakeIODevice>();
    FakeIODevice& fake = *device;
    BoardSession session(std::move(device), "fake");
    std::vector<Reply> replies;
    fake.queueHex("7E 42 03 01");
    EXPECT_EQ(session.waiting(), 4u);
    EXPECT_TRUE(session.poll(replies).ok());
    EXPECT_EQ(session.waiting(), 0u);
    EXPECT_EQ(session.replyState(), ReplyParser::State::Payload);
    BinaryFile none;  // no file: refused before anything is sent, after the reset
    EXPECT_EQ(session.flash(none).kind, Kind::FileFailed);
    EXPECT_EQ(session.replyState(), ReplyParser::State::WaitStart);
    fake.queueHex("02 03 7E 8F 00");
    EXPECT_TRUE(session.poll(replies).ok());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].action, ReplyAction::StopEcho);
    EXPECT_TRUE(fake.written().empty());
}

TEST_F(SessionOnBoard, FunctionImageUploadWithProgress) {
    start();
    std::vector<Progress> seen;
    TransferHooks hooks;
    hooks.progress = [&](const Progress& p) { seen.push_back(p); };
    const Outcome loaded = run(Transfer::FunctionImage, hooks);
    EXPECT_EQ(loaded.kind, Kind::Done);
    EXPECT_EQ(image.productCode(), 0x7316);
    EXPECT_EQ(image.fiVersion(), 0x0103);
    std::vector<std::string> expected = {"7E 80 00"};
    expected.insert(expected.end(), kImageUpload.begin(), kImageUpload.end());
    EXPECT_EQ(sent(), hostLines(expected));
    EXPECT_EQ(board->loadedImage().words[1], (std::vector<uint16_t>{0x0001, 0xBEEF}));

    // Bytes of the two blocks the board acknowledged, after each exchange.
    std::vector<uint32_t> done;
    for (const Progress& p : seen) {
        done.push_back(p.done);
        EXPECT_EQ(p.total, 134u);
    }
    EXPECT_EQ(done, (std::vector<uint32_t>{0, 0, 0, 128, 130, 130, 134, 134, 134, 134}));
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[3].step, Step::SendDbData);
    EXPECT_EQ(seen[9].step, Step::FIProdCode);

    // The board reports FILoaded a second time, for the poll.
    const std::vector<Reply> after = pollFor(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].action, ReplyAction::FILoaded);
}

TEST_F(SessionOnBoard, DataLoadEndsWithTheBoardsVerdict) {
    start();
    EXPECT_EQ(run(Transfer::Data, {}).kind, Kind::Done);
    EXPECT_EQ(sent(), hostLines({"7E 94 00", "7E 96 02 00 03", "7E 9A 03 01 02 03"}));
    EXPECT_EQ(board->loadedData(), hex("01 02 03"));
    // The verdict was the operation's own: nothing is left for the poll.
    std::vector<Reply> replies;
    ASSERT_TRUE(session->poll(replies).ok());
    EXPECT_TRUE(replies.empty());
}

// Every answer held 25 ms on a wire paced at 115200 baud, as a USB adapter's latency timer
// holds it: each transfer counts its stop-and-wait exchanges (not the request that asks for the
// upload, nor the verdict that follows unasked) and finds the hold beyond their wire time; the
// whole operation's time includes it. A pty has no low latency to set.
TEST_F(SessionOnBoard, TransfersTimeTheBoardsAnswersBeyondTheWire) {
    struct Case {
        Transfer transfer;
        uint32_t exchanges;
    };
    const Case cases[] = {{Transfer::FunctionImage, 9}, {Transfer::Data, 2}, {Transfer::Flash, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.transfer));
        sim::Options options;
        options.baud = IODevice::kBaudRate;
        options.replyDelayMs = 25;
        options.startInBootloader = c.transfer == Transfer::Flash;
        start(options);
        const Outcome o = run(c.transfer, {});
        ASSERT_EQ(o.kind, Kind::Done);
        const ExchangeFigures& f = o.figures;
        EXPECT_EQ(f.exchanges, c.exchanges);
        EXPECT_GE(f.medianMs, 24.0);
        EXPECT_GE(f.p99Ms, f.medianMs);
        EXPECT_GE(f.beyondSeconds, 0.024 * c.exchanges);
        EXPECT_GT(f.seconds, f.beyondSeconds);
        EXPECT_FALSE(f.lowLatency);
        EXPECT_NE(slowLinkText(f), "");
    }
}

TEST_F(SessionOnBoard, ReFlashThenFlashThenTheScriptAnswersAgain) {
    start();
    const Outcome reflash = session->reFlash();
    EXPECT_EQ(reflash.kind, Kind::Done);
    EXPECT_FALSE(session->isOpen());  // the board restarts: the port is let go
    ASSERT_TRUE(session->requestFirmware().opened);
    std::vector<Reply> version = pollFor(1);
    ASSERT_EQ(version.size(), 1u);
    expectReply(version[0], {ReplyAction::Firmware, 0x42, "01 00 04"});  // the bootloader

    std::vector<Progress> seen;
    TransferHooks hooks;
    hooks.progress = [&](const Progress& p) { seen.push_back(p); };
    const Outcome flashed = session->flash(firmware, hooks);
    EXPECT_EQ(flashed.kind, Kind::Done);
    EXPECT_FALSE(flashed.opened);
    EXPECT_FALSE(session->isOpen());
    std::vector<std::string> expected = {"7E 40 04 B0 07 F1 A5", "7E 41 00", "7E 39 03"};
    expected.insert(expected.end(), kFlashBlocks.begin(), kFlashBlocks.end());
    EXPECT_EQ(sent(), hostLines(expected));
    EXPECT_EQ(board->firmware(), hex(kFlashBlocks[0] + kFlashBlocks[1] + kFlashBlocks[2]));
    std::vector<uint32_t> done;
    for (const Progress& p : seen) done.push_back(p.done);
    EXPECT_EQ(done, (std::vector<uint32_t>{0, 0, 1, 2, 3}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().total, 3u);

    EXPECT_TRUE(session->requestFirmware().opened);
    version = pollFor(1);
    ASSERT_EQ(version.size(), 1u);
    expectReply(version[0], {ReplyAction::Firmware, 0x42, "03 01 02"});
}

TEST_F(SessionOnBoard, ARefusalSaysWhichAnswerCameInstead) {
    struct Case {
        const char* name;
        std::function<void(sim::Options&)> fault;
        Transfer transfer;
        Step step;
        uint8_t awaited;
        uint8_t answer;
    };
    const Case cases[] = {
        {"image refused", [](sim::Options& o) { o.fiFail = true; }, Transfer::FunctionImage,
         Step::FILoaded, 0x8C, 0x8D},
        {"wrong answer to a block header", [](sim::Options& o) { o.wrongAck = 0x84; },
         Transfer::FunctionImage, Step::SendDbHdr, 0x85, 0x86},
        {"wrong answer to the data header", [](sim::Options& o) { o.wrongAck = 0x96; },
         Transfer::Data, Step::SendDataHdr, 0x97, 0x98},
        {"data refused", [](sim::Options& o) { o.dataFail = true; }, Transfer::Data,
         Step::DataLoaded, 0x98, 0x99},
        {"0x11 instead of FlashReady", [](sim::Options& o) {
             o.startInBootloader = true;
             o.badReady = true;
         },
         Transfer::Flash, Step::ArmCodeFlash, 0x12, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options options;
        c.fault(options);
        start(options);
        const Outcome refused = run(c.transfer, {});
        EXPECT_EQ(refused.kind, Kind::BoardFailed);
        EXPECT_EQ(refused.step, c.step);
        EXPECT_EQ(refused.awaited, c.awaited);
        EXPECT_TRUE(refused.answered);
        EXPECT_EQ(refused.answer, c.answer);
        EXPECT_TRUE(session->isOpen());  // a transfer leaves the port to its caller
    }
}

TEST_F(SessionOnBoard, FilesThatCannotBeSentSendNothing) {
    sim::Options options;
    options.startInBootloader = true;
    start(options);
    BinaryFile tooLarge;
    tooLarge.setPath(dir.write("big.bin", std::string(kMaxFirmwareBytes + 1, 'x')));
    BinaryFile missing;
    missing.setPath(dir.path("gone.bin"));
    for (BinaryFile* file : {&tooLarge, &missing}) {
        EXPECT_EQ(file->read(), 1);
        const Outcome o = session->flash(*file);
        EXPECT_EQ(o.kind, Kind::FileFailed);
        EXPECT_EQ(o.step, Step::None);
    }
    FunctionImage unread;
    EXPECT_EQ(session->loadFunctionImage(unread).kind, Kind::FileFailed);
    DataFile unreadData;
    EXPECT_EQ(session->loadData(unreadData).kind, Kind::FileFailed);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(watched->writes, 0);
}

TEST_F(SessionOnBoard, CancelTakesEffectBetweenExchangesOnly) {
    struct Case {
        const char* name;
        Transfer transfer;
        int cancelAtWrite;  // the transfer's write in flight when the flag goes up; 0: before
        std::vector<std::string> frames;  // what the transfer sent
        Step step;                        // the exchange not begun
        uint32_t done, total;
    };
    const Case cases[] = {
        {"Function Image, flag up before the call", Transfer::FunctionImage, 0, {},
         Step::SendNdb, 0, 134},
        {"Function Image, during the first block header", Transfer::FunctionImage, 2,
         {kImageUpload[0], kImageUpload[1]}, Step::SendDbData, 0, 134},
        {"Function Image, during a data chunk", Transfer::FunctionImage, 3,
         {kImageUpload[0], kImageUpload[1], kImageUpload[2]}, Step::SendDbData, 128, 134},
        {"data file, during its first chunk", Transfer::Data, 2,
         {"7E 96 02 01 2C", "7E 9A 80 " + repeat("5A", 128)}, Step::SendData, 128, 300},
        {"flash, during block 2 of 3", Transfer::Flash, 3,
         {"7E 39 03", kFlashBlocks[0], kFlashBlocks[1]}, Step::FlashBlock, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options options;
        options.startInBootloader = c.transfer == Transfer::Flash;
        start(options);
        useData(repeat("0x5A", 300));
        TransferHooks hooks;
        hooks.cancel = &watched->cancel;
        uint32_t lastDone = 0;
        hooks.progress = [&](const Progress& p) { lastDone = p.done; };
        const std::vector<std::string> before = sent();
        // The Load request goes out before the transfer's own writes are counted.
        if (c.transfer != Transfer::Flash) watched->cancelAtWrite = c.cancelAtWrite + 1;
        else watched->cancelAtWrite = c.cancelAtWrite;
        if (c.cancelAtWrite == 0) watched->cancel.store(true);
        const Outcome cancelled = run(c.transfer, hooks);
        EXPECT_EQ(cancelled.kind, Kind::Cancelled);
        EXPECT_EQ(cancelled.step, c.step);
        EXPECT_EQ(cancelled.done, c.done);
        EXPECT_EQ(cancelled.total, c.total);
        EXPECT_EQ(lastDone, c.done);
        // Every line the board traced was answered before the call returned: nothing follows.
        std::vector<std::string> frames = sent();
        frames.erase(frames.begin(), frames.begin() + long(before.size()));
        if (c.transfer != Transfer::Flash) frames.erase(frames.begin());  // the Load request
        EXPECT_EQ(frames, hostLines(c.frames));
        EXPECT_TRUE(session->isOpen());

        // The port stays usable: a new Load runs the whole upload.
        if (c.transfer == Transfer::Flash) {
            EXPECT_EQ(board->stats().flashBlocks, 2u);
            continue;
        }
        watched->cancel.store(false);
        watched->cancelAtWrite = -1;
        EXPECT_EQ(run(c.transfer, hooks).kind, Kind::Done);
    }
}

TEST_F(SessionOnBoard, AFlashOnAWorkerThreadCancelledFromAnother) {
    // 20 blocks at the wire rate: about 0.9 s, long enough to cancel part-way.
    sim::Options options;
    options.startInBootloader = true;
    options.baud = IODevice::kBaudRate;
    start(options);
    BinaryFile file;
    file.setPath(dir.write("twenty.bin", std::string(20 * 512, '\x3C')));
    ASSERT_EQ(file.read(), 0);
    std::atomic<bool> cancel{false};
    std::atomic<uint32_t> done{0};
    TransferHooks hooks;
    hooks.cancel = &cancel;
    hooks.progress = [&](const Progress& p) { done.store(p.done); };
    Outcome result;
    std::thread worker([&] { result = session->flash(file, hooks); });
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (done.load() < 3 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel.store(true);
    worker.join();
    EXPECT_EQ(result.kind, Kind::Cancelled);
    EXPECT_EQ(result.step, Step::FlashBlock);
    EXPECT_GE(result.done, 3u);
    EXPECT_LT(result.done, 20u);
    EXPECT_EQ(result.total, 20u);
    EXPECT_EQ(board->stats().flashBlocks, result.done);  // no block after the one in flight
}

TEST_F(SessionOnBoard, PortFailuresComeBackAsValues) {
    start();
    // No name, no device, a port another program holds: the open fails, the port stays closed.
    BoardSession unnamed;
    Outcome o = unnamed.requestIdentity();
    EXPECT_EQ(o.kind, Kind::OpenFailed);
    EXPECT_EQ(o.fault, PortFault::NoPort);
    EXPECT_EQ(o.text, "No serial port name is set.");

    BoardSession absent("/dev/zeravel-no-such-port");
    o = absent.flash(firmware);
    EXPECT_EQ(o.kind, Kind::OpenFailed);
    EXPECT_EQ(o.fault, PortFault::Io);
    EXPECT_NE(o.text.find("not connected"), std::string::npos) << o.text;

    ASSERT_TRUE(session->open().ok());
    BoardSession second(board->path());
    o = second.startDemo(DemoSettings());
    EXPECT_EQ(o.kind, Kind::OpenFailed);
    EXPECT_NE(o.text.find("in use by another program"), std::string::npos) << o.text;
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(sent().empty());

    // The board hangs up after its LoadFIAck: the upload and the poll report it; the port is
    // left for the caller, whose reopen finds the device gone.
    sim::Options options;
    options.hangupAfter = 3;
    start(options);
    o = run(Transfer::FunctionImage, {});
    EXPECT_EQ(o.kind, Kind::PortFailed);
    EXPECT_EQ(o.fault, PortFault::Io);
    EXPECT_EQ(o.step, Step::SendNdb);
    EXPECT_FALSE(o.text.empty());
    EXPECT_TRUE(session->isOpen());
    std::vector<Reply> replies;
    o = session->poll(replies);
    EXPECT_EQ(o.kind, Kind::PortFailed);
    EXPECT_FALSE(o.text.empty());
    EXPECT_EQ(session->reopen().kind, Kind::OpenFailed);
    EXPECT_FALSE(session->isOpen());
}

TEST(SessionRequests, AFailingWriteClosesThePortAShortOneSaysSo) {
    auto device = std::make_unique<FakeIODevice>();
    FakeIODevice& fake = *device;
    BoardSession session(std::move(device), "fake");

    fake.shortWriteNext(1);
    EXPECT_EQ(session.requestCrc().kind, Kind::ShortWrite);
    fake.shortWriteNext(2);
    EXPECT_EQ(session.startDemo(DemoSettings()).kind, Kind::ShortWrite);
    EXPECT_EQ(fake.writes().size(), 2u);  // the settings block held back after a short frame
    EXPECT_TRUE(session.isOpen());

    fake.throwOn(FakeIODevice::Op::Write, "fake: device lost");
    const Outcome lost = session.stopDemo();
    EXPECT_EQ(lost.kind, Kind::PortFailed);
    EXPECT_EQ(lost.text, "fake: device lost");
    EXPECT_FALSE(session.isOpen());

    EXPECT_EQ(fake.writes().size(), 2u);
}

}  // namespace
