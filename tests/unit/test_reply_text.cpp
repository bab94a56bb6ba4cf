// Log texts for the board's replies, from literal wire bytes through the parser.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "core/protocol/reply_parser.h"
#include "core/protocol/reply_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds one whole frame and returns the text the application would append for it.
wxString textForFrame(const Bytes& wire) {
    // A new parser for each call, so no table row can depend on bytes left by the row before it.
    ReplyParser parser;
    wxString text;
    // Counts finished payload frames. A wire literal whose length byte does not match its bytes
    // could give none, and without the count an expected text of "" would still pass.
    int frames = 0;
    for (uint8_t b : wire) {
        const ReplyParser::Event ev = parser.step(b);
        if (ev.kind == ReplyParser::Event::Kind::Show) {
            ++frames;
            // The text is made inside the loop, before step() is called again, while the payload
            // of this event is still the current one.
            text = reply_text::forPayload(classify(ev), ev);
        }
    }
    // EXPECT and not ASSERT: the fatal form returns without a value and so compiles only in
    // functions returning void.
    EXPECT_EQ(frames, 1);
    return text;
}

// Sets a locale's character type for one test and restores the previous one.
class LocaleGuard {
public:
    // setlocale with a null name only asks for the current setting. The answer is copied into a
    // std::string because the next setlocale call may overwrite the buffer it points to.
    explicit LocaleGuard(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    // Runs also when an ASSERT leaves the test early, so the tests that follow do not inherit the
    // changed character type.
    ~LocaleGuard() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    // False when the system lacks the locale. setlocale then changes nothing, and the test would
    // run under the old encoding, which is why callers assert this first.
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

struct TextCase {
    const char* what;
    Bytes wire;
    const char* expected;  // UTF-8
};

TEST(ReplyText, PayloadReplies) {
    const TextCase cases[] = {
        {"identity KM7316B",
         {0x7E, 0x0F, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         "Device is KM7316B \n"},
        {"identity unknown",
         {0x7E, 0x0F, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "Device is unknown \n"},
        {"firmware ZERAVEL-22", {0x7E, 0x42, 0x03, 0x03, 0x01, 0x02}, "KM7316B ZERAVEL-22: F03.01.02\n"},
        {"firmware unknown kind", {0x7E, 0x42, 0x03, 0x07, 0x01, 0x02}, "Unknown Firmware: AA.AA.AA\n"},
        {"firmware bootloader", {0x7E, 0x42, 0x03, 0x01, 0x0A, 0x0B}, "KM7316B Bootloader: F01.0A.0B\n"},
        {"firmware script handler, extra bytes ignored",
         {0x7E, 0x42, 0x04, 0x02, 0xFF, 0x00, 0x55},
         "KM7316B Script Handler: F02.FF.00\n"},
        {"firmware short payload reads zeros", {0x7E, 0x42, 0x01, 0x03}, "KM7316B ZERAVEL-22: F03.00.00\n"},
        {"crc", {0x7E, 0x44, 0x02, 0xAB, 0xCD}, "Firmware CRC: 0xAB, 0xCD, \n"},
        {"rx data", {0x7E, 0x93, 0x02, 0x01, 0xFF}, "0x01, 0xFF, \n"},
        {"rx data with a 7E byte", {0x7E, 0x93, 0x03, 0x7E, 0x00, 0x0A}, "0x7E, 0x00, 0x0A, \n"},
        {"board text has no line end added", {0x7E, 0x50, 0x03, 'a', 'b', 'c'}, "abc"},
        {"board text stops at the first zero", {0x7E, 0x50, 0x04, 'a', 0x00, 'b', 'c'}, "a"},
        {"board text with a line end", {0x7E, 0x50, 0x03, 'o', 'k', '\n'}, "ok\n"},
        {"board text of only a zero", {0x7E, 0x50, 0x01, 0x00}, ""},
    };
    // Compared as UTF-8 on both sides, so the result does not depend on the locale the tests run
    // in.
    for (const TextCase& c : cases)
        EXPECT_EQ(textForFrame(c.wire).utf8_string(), std::string(c.expected)) << c.what;
}

// The reply functions themselves must not read past the count they are given.
TEST(ReplyText, BytesBeyondTheCountReadAsZero) {
    // The buffer really holds more than the count given, so reading too far shows up as text:
    // F02.55.66 in place of F02.00.00.
    const uint8_t buffer[] = {0x02, 0x55, 0x66};
    EXPECT_EQ(reply_text::firmware(buffer, 1), "KM7316B Script Handler: F02.00.00\n");
    // A count of zero still gives a complete line, not an empty one.
    EXPECT_EQ(reply_text::identity(buffer, 0), "Device is unknown \n");
    // There is no closing zero here, so only the count can end the text: with 2, the '!' must stay
    // out.
    const uint8_t text[] = {'h', 'i', '!'};
    EXPECT_EQ(reply_text::boardText(text, 2), "hi");
}

TEST(ReplyText, RxDataIsOneLinePerFrame) {
    // The length byte FF announces 255 payload bytes, and the loop supplies 00 to FE.
    Bytes wire = {0x7E, 0x93, 0xFF};
    for (int i = 0; i < 255; ++i) wire.push_back(uint8_t(i));
    const std::string line = textForFrame(wire).ToStdString();
    // Each byte takes six characters, as in "0x00, ", and the line end one more: 255 * 6 + 1 =
    // 1531.
    ASSERT_EQ(line.size(), 255u * 6 + 1);
    EXPECT_EQ(line.substr(0, 12), "0x00, 0x01, ");
    EXPECT_EQ(line.substr(line.size() - 7), "0xFE, \n");
    // The first line end found is also the last character, so the text was not wrapped anywhere in
    // between.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(ReplyText, BoardTextDecodesTheLocaleEncoding) {
    LocaleGuard utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok()) << "C.UTF-8 locale missing";
    // Valid UTF-8 is decoded, not shown byte by byte.
    EXPECT_EQ(textForFrame({0x7E, 0x50, 0x03, 'h', 0xC3, 0xA9}), wxString::FromUTF8("h\xC3\xA9"));
    // Invalid in UTF-8: shown as Latin-1 instead of vanishing.
    EXPECT_EQ(textForFrame({0x7E, 0x50, 0x04, 'A', 0xFF, 0xFE, 'B'}),
              wxString::FromUTF8("A\xC3\xBF\xC3\xBE" "B"));
}

TEST(ReplyText, BoardTextInTheCLocaleKeepsHighBytes) {
    // Under "C" the byte E9 has no multibyte meaning, so it must come out as the Latin-1 character
    // U+00E9, whose UTF-8 form is C3 A9.
    LocaleGuard c("C");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(textForFrame({0x7E, 0x50, 0x02, 'x', 0xE9}), wxString::FromUTF8("x\xC3\xA9"));
}

// receiveMode picks between Rx and Tx for the start and stop echoes. The other texts are fixed:
// "Tx NULL started" is expected even with receiveMode true.
struct StatusCase {
    ReplyAction action;
    bool receiveMode;
    const char* expected;
};

TEST(ReplyText, RepliesWithoutPayload) {
    const StatusCase cases[] = {
        {ReplyAction::FILoaded, false, "FI loaded\n"},
        {ReplyAction::FILoadFailed, false, "Failed to load the FI!\n"},
        {ReplyAction::StartEcho, true, "Rx started\n"},
        {ReplyAction::StartEcho, false, "Tx started\n"},
        {ReplyAction::StopEcho, true, "Rx stopped\n"},
        {ReplyAction::StopEcho, false, "Tx stopped\n"},
        {ReplyAction::TxPrbsStarted, false, "Tx PRBS started\n"},
        {ReplyAction::TxNullStarted, true, "Tx NULL started\n"},
        {ReplyAction::DataLoaded, false, "Data file loaded\n"},
        {ReplyAction::DataLoadFailed, false, "Failed to load the data file!\n"},
        // The upload rows log their own texts; ignored codes log nothing.
        {ReplyAction::LoadFIAck, false, ""},
        {ReplyAction::LoadDataAck, false, ""},
        {ReplyAction::None, true, ""},
        {ReplyAction::RxData, true, ""},
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(reply_text::forStatusReply(c.action, c.receiveMode), c.expected)
            << "action " << int(c.action) << " receive " << c.receiveMode;
}

// Where each reply goes and what it says of the two loads: one table for window and command
// line alike.
TEST(ReplyText, EveryReplyHasOnePlace) {
    using reply_text::ReplyPlace;
    // The two flags are written as ints because each has three answers: 1 loaded, 0 failed and -1
    // for a reply that says nothing about that load.
    struct Case {
        Reply reply;
        ReplyPlace place;
        const char* text;
        int imageLoaded;  // -1: says nothing
        int dataLoaded;
    };
    const Case cases[] = {
        {{ReplyAction::Firmware, 0x42, {0x03, 0x01, 0x02}}, ReplyPlace::ReflashLog,
         "KM7316B ZERAVEL-22: F03.01.02\n", -1, -1},
        {{ReplyAction::RxData, 0x93, {0x01, 0xAB}}, ReplyPlace::ReceivedData, "0x01, 0xAB, \n", -1,
         -1},
        {{ReplyAction::BoardText, 0x50, {'h', 'i', 0}}, ReplyPlace::BoardText, "hi", -1, -1},
        {{ReplyAction::StopEcho, 0x8F, {}}, ReplyPlace::ConfigLog, "Rx stopped\n", -1, -1},
        {{ReplyAction::FILoaded, 0x8C, {}}, ReplyPlace::ConfigLog, "FI loaded\n", 1, -1},
        {{ReplyAction::FILoadFailed, 0x8D, {}}, ReplyPlace::ConfigLog, "Failed to load the FI!\n",
         0, -1},
        {{ReplyAction::DataLoaded, 0x98, {}}, ReplyPlace::ConfigLog, "Data file loaded\n", -1, 1},
        {{ReplyAction::DataLoadFailed, 0x99, {}}, ReplyPlace::ConfigLog,
         "Failed to load the data file!\n", -1, 0},
        // A late acknowledgement nobody waits for goes nowhere.
        {{ReplyAction::LoadFIAck, 0x81, {}}, ReplyPlace::Nowhere, "", -1, -1},
    };
    // Turns an optional flag into the table's numbers. Empty becomes -1 and a present false
    // becomes 0, so "failed" and "not mentioned" cannot pass for each other.
    const auto said = [](const std::optional<bool>& flag) { return flag ? int(*flag) : -1; };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reply.action));
        // Every row is routed with receive mode on, which is why the StopEcho row expects "Rx
        // stopped" and not "Tx stopped".
        const reply_text::RoutedReply routed = reply_text::route(c.reply, true);
        EXPECT_EQ(routed.place, c.place);
        EXPECT_EQ(routed.text, c.text);
        EXPECT_EQ(said(routed.imageLoaded), c.imageLoaded);
        EXPECT_EQ(said(routed.dataLoaded), c.dataLoaded);
    }
}

// A data Load's verdict line: only what the board said, never a guess.
TEST(ReplyText, DataVerdictOnlyWhenTheBoardGaveOne) {
    // The fields that decide whether there is a line. A failure line needs all three: BoardFailed,
    // the step DataLoaded and an answer. The same failure at SendDataHdr gives no line even though
    // the board answered, while Done gives its line with answered left false.
    struct Case {
        Outcome::Kind kind;
        Step step;
        bool answered;
        const char* text;
    };
    const Case cases[] = {
        {Outcome::Kind::Done, Step::None, false, "Data file loaded\n"},
        {Outcome::Kind::BoardFailed, Step::DataLoaded, true, "Failed to load the data file!\n"},
        {Outcome::Kind::BoardFailed, Step::DataLoaded, false, ""},  // no verdict in time
        {Outcome::Kind::BoardFailed, Step::SendDataHdr, true, ""},
        {Outcome::Kind::PortFailed, Step::LoadDataReq, false, ""},
    };
    for (const Case& c : cases) {
        Outcome load;
        load.kind = c.kind;
        load.step = c.step;
        load.answered = c.answered;
        EXPECT_EQ(reply_text::dataVerdictText(load), c.text) << int(c.kind) << " " << int(c.step);
    }
}

TEST(ReplyText, ProductCodeLines) {
    // Values are written as four upper-case hex digits with leading zeros, so 0x0102 gives 0102
    // and 0x000F gives 000F. The extra spaces after "FI Version:" bring both values to the same
    // column.
    EXPECT_EQ(reply_text::productCodeLines(0x1234, 0x0102),
              "Product Code: 1234\nFI Version:   0102\n");
    EXPECT_EQ(reply_text::productCodeLine(0xABCD), "Product Code: ABCD\n");
    EXPECT_EQ(reply_text::fiVersionLine(0x000F), "FI Version:   000F\n");
}

}  // namespace
