// The Function Image reader (header and word passes) and its stop-and-wait upload.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/transfer/function_image.h"
#include "core/transfer/hex_value.h"
#include "tests/unit/fake_io_device.h"
#include "tests/unit/transfer_test_support.h"

namespace {

using namespace transfer_test;
using Getter = uint16_t (FunctionImage::*)() const;

// Both declarations, so a header pass succeeds; lines 1 and 2 of the files that use it.
const char kDeclarations[] = "U16 db1 [DB1_LEN] = {};\nU16 db2 [DB2_LEN] = {};\n";

TEST(HexValue, ReadsLikeTheBase16Conversion) {
    struct Case {
        const char* text;
        HexValue::Status status;
        int32_t value;
    };
    // Reading stops at the first character that is no hex digit, so "1F," gives 0x1F. The range is
    // that of int32_t: 7FFFFFFF and -80000000 are the last values accepted on either side. Leading
    // zeros don't count towards the width, but a sign must be followed directly by a digit.
    const Case cases[] = {
        {"1F,", HexValue::Ok, 0x1F},
        {"  \t1f}", HexValue::Ok, 0x1F},     // leading white space skipped
        {"-1", HexValue::Ok, -1},
        {"+10", HexValue::Ok, 0x10},
        {"0x1F", HexValue::Ok, 0x1F},        // its own optional prefix
        {"0X1F", HexValue::Ok, 0x1F},
        {"0xg", HexValue::Ok, 0},            // prefix without a digit: the number 0
        {"00000000000000000012", HexValue::Ok, 0x12},
        {"7FFFFFFF", HexValue::Ok, 0x7FFFFFFF},
        {"-80000000", HexValue::Ok, INT32_MIN},
        {"80000000", HexValue::OutOfRange, 0},
        {"-80000001", HexValue::OutOfRange, 0},
        {"123456789ABCDEF0123", HexValue::OutOfRange, 0},
        {"", HexValue::NoDigit, 0},
        {"g1", HexValue::NoDigit, 0},
        {"-", HexValue::NoDigit, 0},
        {"x1", HexValue::NoDigit, 0},
        {" - 1", HexValue::NoDigit, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HexValue v = parseHexValue(c.text);
        EXPECT_EQ(v.status, c.status);
        // The value column matters only for Ok; the zeros in the other rows are fillers and are
        // not compared.
        if (c.status == HexValue::Ok) {
            EXPECT_EQ(v.value, c.value);
        }
    }
}

TEST(FunctionImageRead, HeaderValuesFollowTheMarkerRules) {
    struct Case {
        const char* name;
        std::string text;
        // Each pair names a getter and the value it must return, so a case checks only the fields
        // it is about.
        std::vector<std::pair<Getter, uint16_t>> expected;
    };
    const Case cases[] = {
        {"every define", std::string(kDeclarations) +
             "#define N_DB 0x0002\n#define DB1_PTR 0x0100\n#define DB1_LEN 0x0040\n"
             "#define DB1_CHK_HI 0x1111\n#define DB1_CHK_LO 0x2222\n#define DB2_PTR 0x0200\n"
             "#define DB2_LEN 0x0010\n#define DB2_CHK_HI 0x3333\n#define DB2_CHK_LO 0x4444\n"
             "#define ACTIVATE_PTR 0x0300\n#define ACTIVATE_LEN 0x0004\n",
         {{&FunctionImage::nDb, 2}, {&FunctionImage::db1Ptr, 0x100}, {&FunctionImage::db1Len, 0x40},
          {&FunctionImage::db1ChkHi, 0x1111}, {&FunctionImage::db1ChkLo, 0x2222},
          {&FunctionImage::db2Ptr, 0x200}, {&FunctionImage::db2Len, 0x10},
          {&FunctionImage::db2ChkHi, 0x3333}, {&FunctionImage::db2ChkLo, 0x4444},
          {&FunctionImage::activatePtr, 0x300}, {&FunctionImage::activateLen, 4},
          {&FunctionImage::db1Line, 2}, {&FunctionImage::db2Line, 3}}},
        {"decimal value ignored", std::string(kDeclarations) + "#define N_DB 2\n",
         {{&FunctionImage::nDb, 0}}},
        {"wider than 16 bits keeps the low 16", std::string(kDeclarations) +
             "#define DB1_PTR 0x12345\n#define DB1_LEN 0x-1\n",
         {{&FunctionImage::db1Ptr, 0x2345}, {&FunctionImage::db1Len, 0xFFFF}}},
        {"upper-case 0X not recognised", std::string(kDeclarations) + "#define DB1_LEN 0X10\n",
         {{&FunctionImage::db1Len, 0}}},
        {"marker anywhere in the line", std::string(kDeclarations) +
             "  /* #define DB1_CHK_HI\t0xBEEF */ \n",
         {{&FunctionImage::db1ChkHi, 0xBEEF}}},
        {"two markers on one line", std::string(kDeclarations) +
             "#define DB2_PTR 0x10 #define DB2_LEN 0x20\n",
         {{&FunctionImage::db2Ptr, 0x10}, {&FunctionImage::db2Len, 0x20}}},
        {"the later line wins", std::string(kDeclarations) +
             "#define ACTIVATE_PTR 0x1\n#define ACTIVATE_PTR 0x2\n",
         {{&FunctionImage::activatePtr, 2}}},
        {"a later line without a hex value keeps the earlier", std::string(kDeclarations) +
             "#define ACTIVATE_LEN 0x5\n#define ACTIVATE_LEN 7\n#define ACTIVATE_LEN \n",
         {{&FunctionImage::activateLen, 5}}},
        {"exactly one character is skipped after the marker", std::string(kDeclarations) +
             "#define N_DB0x7\n",
         {{&FunctionImage::nDb, 0}}},
        {"the value's own 0x prefix is accepted", std::string(kDeclarations) +
             "#define DB2_CHK_LO 0x0x1F\n",
         {{&FunctionImage::db2ChkLo, 0x1F}}},
        {"CR LF line ends", "#define DB1_PTR 0x1F\r\nU16 db1 [DB1_LEN] = {\r\n\r\nU16 db2 [DB2_LEN]\r\n",
         {{&FunctionImage::db1Ptr, 0x1F}, {&FunctionImage::db1Line, 3},
          {&FunctionImage::db2Line, 5}}},
        {"no defines: zeros", std::string(kDeclarations),
         {{&FunctionImage::nDb, 0}, {&FunctionImage::db1Len, 0}, {&FunctionImage::activateLen, 0}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FunctionImage image;
        image.setPath(dir.write("image.h", c.text));
        ASSERT_EQ(image.readHeader(), 0);
        // The getter is a pointer to a member function, so it has to be called on this case's
        // image through the .* operator.
        for (const auto& [getter, value] : c.expected) EXPECT_EQ((image.*getter)(), value);
    }
}

TEST(FunctionImageRead, HeaderFailures) {
    // One character is skipped after a marker, so a marker with nothing behind it fails, and a CR
    // before the line feed doesn't count as that character. A marker followed by a blank and no
    // value is accepted, as the table above shows. Both declarations are required, in exact
    // spelling.
    const std::pair<const char*, std::string> cases[] = {
        {"a define marker that ends its line", std::string(kDeclarations) + "#define N_DB\n"},
        {"the marker ends the line before CR LF", std::string(kDeclarations) + "#define N_DB\r\n"},
        {"0x without a digit", std::string(kDeclarations) + "#define DB1_LEN 0x\n"},
        {"0x followed by no hex digit", std::string(kDeclarations) + "#define DB1_LEN 0xZZ\n"},
        {"above signed 32 bits", std::string(kDeclarations) + "#define DB1_LEN 0x80000000\n"},
        {"below signed 32 bits", std::string(kDeclarations) + "#define DB1_LEN 0x-80000001\n"},
        {"db1 declaration missing", "U16 db2 [DB2_LEN] = {};\n"},
        {"db2 declaration missing", "U16 db1 [DB1_LEN] = {};\n"},
        {"declaration without the blank", "U16 db1[DB1_LEN] = {};\nU16 db2 [DB2_LEN] = {};\n"},
        {"declaration in lower case", "u16 db1 [DB1_LEN]\nU16 db2 [DB2_LEN]\n"},
    };
    TempDir dir;
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        FunctionImage image;
        image.setPath(dir.write("image.h", text));
        EXPECT_EQ(image.readHeader(), 1);
        // A failed header pass must also leave the image unreadable, because upload() refuses such
        // an image.
        EXPECT_FALSE(image.readable());
    }
    FunctionImage missing;
    missing.setPath(dir.path("no such file.h"));
    EXPECT_EQ(missing.readHeader(), 1);
    // Opening or reading a folder must end as an ordinary failure, just like the missing file
    // above.
    FunctionImage folder;
    folder.setPath(dir.path(""));
    EXPECT_EQ(folder.readHeader(), 1);
}

TEST(FunctionImageRead, AtMost65535Lines) {
    TempDir dir;
    const std::string filler = "// filler\n";
    std::string fillers;  // 65533 lines
    for (int i = 0; i < 65533; ++i) fillers += filler;
    FunctionImage image;
    // Two declaration lines and 65533 fillers make 65535 lines, the largest number that fits in 16
    // bits. The next file adds one line and is refused.
    image.setPath(dir.write("long.h", kDeclarations + fillers));
    EXPECT_EQ(image.readHeader(), 0);

    image.setPath(dir.write("too long.h", kDeclarations + fillers + filler));
    EXPECT_EQ(image.readHeader(), 1);

    // A declaration on line 65535 has no line left for its words.
    image.setPath(dir.write("late.h", "U16 db1 [DB1_LEN]\n" + fillers + "U16 db2 [DB2_LEN]"));
    EXPECT_EQ(image.readHeader(), 1);
    EXPECT_EQ(image.db1Line(), 2);
    EXPECT_EQ(image.db2Line(), 0);
}

TEST(FunctionImageRead, HeaderPassClearsTheEarlierFilesValues) {
    TempDir dir;
    FunctionImage image;
    // The product code is set before any header pass, so the check after the second file shows
    // that the pass leaves it alone.
    image.setProductCode(0x1234);
    image.setPath(dir.write("first.h", "#define N_DB 0x2\n#define DB1_LEN 0x8\nU16 db1 [DB1_LEN]\n"
                                       "U16 db2 [DB2_LEN]\n"));
    ASSERT_EQ(image.readHeader(), 0);
    // This makes sure that there is a value to clear; otherwise the 0 expected after the second
    // file would prove nothing.
    ASSERT_EQ(image.nDb(), 2);

    image.setPath(dir.write("second.h", "#define DB1_LEN 0x3\n" + std::string(kDeclarations)));
    ASSERT_EQ(image.readHeader(), 0);
    EXPECT_EQ(image.nDb(), 0);
    EXPECT_EQ(image.db1Len(), 3);
    EXPECT_EQ(image.db1Line(), 3);
    EXPECT_EQ(image.productCode(), 0x1234);  // the board's report is not the file's

    // The earlier file's declarations do not carry over.
    image.setPath(dir.write("third.h", "U16 db1 [DB1_LEN]\n"));
    // This file declares only db1. If the db2 line of the second file were kept, the pass would
    // wrongly succeed.
    EXPECT_EQ(image.readHeader(), 1);
    EXPECT_EQ(image.db2Line(), 0);
}

TEST(FunctionImageRead, BlockWords) {
    struct Case {
        const char* name;
        std::string text;  // the words begin on line 2
        uint16_t count;
        std::vector<uint16_t> expected;  // count words, then the guard word after them
    };
    const Case cases[] = {
        {"words over several lines, declaration numbers skipped",
         "U16 db1 [DB1_LEN] = { 0x1111,\n  0x0001, 0x0002,\n\n 0x0003 };\n", 3,
         {0x0001, 0x0002, 0x0003, 0xAAAA}},
        {"low 16 bits, signs, comments count, 0X does not",
         "x\n{ 0x12345, 0X77, 0x-1 /* 0x0042 */ }\n", 3, {0x2345, 0xFFFF, 0x0042, 0xAAAA}},
        {"words past the count are not stored", "x\n0x1 0x2 0x3 0x4\n", 2, {1, 2, 0xAAAA}},
        {"a short block is zero-filled", "x\n0x9\n", 3, {9, 0, 0, 0xAAAA}},
        {"CR LF line ends", "x\r\n0x5,\r\n0x6\r\n", 2, {5, 6, 0xAAAA}},
        {"runs on into later lines", "x\n0x1\n#define DB2_PTR 0x0200\n", 2, {1, 0x0200, 0xAAAA}},
        {"block length 0 stores nothing", "x\n0x1\n", 0, {0xAAAA}},
        {"a fault past the count is never read", "x\n0x1, 0x, 0xZZ\n", 1, {1, 0xAAAA}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FunctionImage image;
        image.setPath(dir.write("image.h", c.text));
        // The largest count is 3, so the eight words always leave room for the guard word behind
        // the block.
        std::array<uint16_t, 8> words;
        words.fill(0xAAAA);
        // The start line and count are passed in directly, so readBlock() works here without a
        // header pass before it.
        EXPECT_EQ(image.readBlock(2, c.count, words.data()), 0);
        // The expected list is one longer than the count, so the comparison includes the word just
        // past the block, which must still be 0xAAAA.
        EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + c.expected.size()),
                  c.expected);
    }
}

TEST(FunctionImageRead, BlockFailures) {
    // The count passed below is 4, so each fault lies within the words asked for. In the first two
    // texts a good word precedes the fault, and the call must still fail.
    const std::pair<const char*, const char*> cases[] = {
        {"0x without a digit", "x\n0x1, 0x\n"},
        {"0x followed by no hex digit", "x\n0x1, 0xq\n"},
        {"above signed 32 bits", "x\n0x100000000\n"},
    };
    TempDir dir;
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        FunctionImage image;
        image.setPath(dir.write("image.h", text));
        uint16_t words[4];
        EXPECT_EQ(image.readBlock(2, 4, words), 1);
    }
    FunctionImage missing;
    missing.setPath(dir.path("gone.h"));
    uint16_t words[4];
    EXPECT_EQ(missing.readBlock(2, 4, words), 1);
    EXPECT_EQ(missing.readBlock(2, 4, nullptr), 1);
}

// --- upload ---

// A small image: 65 words in block 1 (one chunk of 128 bytes and one of 2), none in block 2.
std::string smallImage() {
    // DB1_LEN 0x0041 is 65 words, or 130 bytes. The length must match the words written below: one
    // 0xA1B2, 63 times 0x1234 and one 0xC3D4. A changed length or word count also changes the
    // chunks that the tests expect.
    std::string text =
        "// test image\n"
        "#define N_DB 0x0102\n#define DB1_PTR 0x0100\n#define DB1_LEN 0x0041\n"
        "#define DB1_CHK_HI 0x1234\n#define DB1_CHK_LO 0x5678\n"
        "#define DB2_PTR 0x0200\n#define DB2_LEN 0x0000\n"
        "#define DB2_CHK_HI 0x9ABC\n#define DB2_CHK_LO 0xDEF0\n"
        "#define ACTIVATE_PTR 0x0300\n#define ACTIVATE_LEN 0x0002\n"
        "U16 db1 [DB1_LEN] = {\n0xA1B2,\n";
    // Together with 0xA1B2 these 63 words fill the first chunk of 64 words, which pushes 0xC3D4
    // alone into the second.
    for (int i = 0; i < 63; ++i) text += "0x1234, ";
    text += "\n0xC3D4 };\nU16 db2 [DB2_LEN] = {\n};\n";
    return text;
}

// Words go out low byte first, so 0xA1B2 becomes B2 A1. The length 80 is 128 bytes; the tests
// append the other 63 words themselves.
const char kChunk1Header[] = "7E 86 80 B2 A1";
const char kChunk2[] = "7E 86 02 D4 C3";

// The board: answers each request by its code, after it was written.
void answerByCode(FakeIODevice& device, std::vector<std::pair<uint8_t, std::string>> answers) {
    // The answer list is copied into the callback, so a temporary list can be passed. The device
    // is held by reference and has to outlive the callback.
    device.onWrite([&device, answers](const uint8_t* data, size_t n) {
        if (n < 2) return;
        for (const auto& [code, reply] : answers) {
            // The first entry with the request's code answers it. A code that is not listed gets
            // no answer, which is how the failure cases make the board fall silent at a chosen
            // step.
            if (code == data[1]) {
                device.queueHex(reply);
                return;
            }
        }
    });
}

// The last entry queues two messages for one request. The first reports product code 0x1234 and
// version 0x0102, both low byte first; the second, 8C, is the FILoaded that ends the upload.
const std::vector<std::pair<uint8_t, std::string>> kGoodBoard = {
    {0x82, "7E 83 00"}, {0x84, "7E 85 00"}, {0x86, "7E 87 00"},
    {0x88, "7E 89 00"}, {0x8A, "7E 8B 04 34 12 02 01 7E 8C 00"}};

class FunctionImageUpload : public ::testing::Test {
protected:
    void SetUp() override {
        image.setPath(dir.write("image.h", smallImage()));
        // readAll() is given the word buffers and upload() is not, so the image goes on using
        // these vectors. They must stay alive and keep their size until the upload is over.
        ASSERT_EQ(image.readAll(data1.data(), data2.data()), 0);
        ASSERT_TRUE(image.readable());
    }
    TempDir dir;
    // A block length is a 16-bit value, at most 65535, so 65536 words hold a block of any length
    // the header can state.
    std::vector<uint16_t> data1 = std::vector<uint16_t>(65536);
    std::vector<uint16_t> data2 = std::vector<uint16_t>(65536);
    FunctionImage image;
};

TEST_F(FunctionImageUpload, SendsTheWholeSequence) {
    FakeIODevice device;
    answerByCode(device, kGoodBoard);
    ASSERT_EQ(image.upload(device), 0);

    // Byte order differs by message: pointers and lengths go high byte first, so 0x0100 and 0x0041
    // become 01 00 00 41. Checksum words go low byte first, so 0x1234 and 0x5678 become 34 12 78
    // 56. They are sent as the file states them. The activation area gets a header and no chunks.
    const std::vector<Bytes> expected = {
        hex("7E 82 01 02"),
        hex("7E 84 04 01 00 00 41"),
        hex(std::string(kChunk1Header) + repeat("34 12", 63)),
        hex(kChunk2),
        hex("7E 84 04 02 00 00 00"),  // block 2: header only
        hex("7E 84 04 03 00 00 02"),
        hex("7E 88 04 34 12 78 56 BC 9A F0 DE"),
        hex("7E 8A 00"),
    };
    EXPECT_EQ(device.writes(), expected);
    EXPECT_EQ(image.productCode(), 0x1234);
    EXPECT_EQ(image.fiVersion(), 0x0102);
    EXPECT_EQ(device.pending(), 0u);
    // No timeout means that the upload never waits for bytes beyond the answers it is due.
    EXPECT_EQ(device.timeouts(), 0);
}

TEST_F(FunctionImageUpload, FailuresStopAtTheirStep) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, std::string>> board;
        size_t writes;  // requests sent before the upload gave up
        uint16_t productCode;
    };
    // An unacknowledged chunk gives 3 writes: SendNdb, the header of block 1 and the first chunk.
    // The last two cases send all 8 requests and fail only while waiting for the final message. By
    // then the 8B report has arrived, so its product code stays stored although the upload fails.
    const Case cases[] = {
        {"silent at SendNdb", {}, 1, 0},
        {"wrong answer code to a block header",
         {{0x82, "7E 83 00"}, {0x84, "7E 87 00"}}, 2, 0},
        {"a chunk not acknowledged",
         {{0x82, "7E 83 00"}, {0x84, "7E 85 00"}}, 3, 0},
        {"FILoadFailed where FILoaded is awaited",
         {{0x82, "7E 83 00"}, {0x84, "7E 85 00"}, {0x86, "7E 87 00"}, {0x88, "7E 89 00"},
          {0x8A, "7E 8B 04 34 12 02 01 7E 8D 00"}},
         8, 0x1234},
        {"FILoaded never comes",
         {{0x82, "7E 83 00"}, {0x84, "7E 85 00"}, {0x86, "7E 87 00"}, {0x88, "7E 89 00"},
          {0x8A, "7E 8B 04 34 12 02 01"}},
         8, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is shared by the cases, so the code is cleared to keep one case's report from
        // passing as the next one's.
        image.setProductCode(0);
        FakeIODevice device;
        answerByCode(device, c.board);
        EXPECT_EQ(image.upload(device), 1);
        EXPECT_EQ(device.writes().size(), c.writes);
        EXPECT_EQ(image.productCode(), c.productCode);
    }
}

TEST_F(FunctionImageUpload, SilentBoardAtSendNdbCostsOneRead) {
    FakeIODevice device;
    EXPECT_EQ(image.upload(device), 1);
    EXPECT_EQ(device.written(), hex("7E 82 01 02"));
    // The single read asks for three bytes, the length of an acknowledgement such as 7E 83 00. A
    // second entry would mean that the upload had waited again.
    EXPECT_EQ(device.readSizes(), std::vector<size_t>{3});
}

TEST_F(FunctionImageUpload, SerialFaultsGiveAFailureNotAnException) {
    expectSerialFaultsFail([this](FakeIODevice& d) { return image.upload(d); },
                           [](FakeIODevice& d) { answerByCode(d, kGoodBoard); }, 3);

    FakeIODevice shortWrite;
    answerByCode(shortWrite, kGoodBoard);
    shortWrite.shortWriteNext(2);
    EXPECT_EQ(image.upload(shortWrite), 1);
    // The one recorded write shows that the request is neither repeated nor followed by the next
    // step.
    EXPECT_EQ(shortWrite.writes().size(), 1u);
}

TEST_F(FunctionImageUpload, NothingIsSentWithoutAReadableImage) {
    FakeIODevice device;
    answerByCode(device, kGoodBoard);

    // Nothing was picked or read for this image, so it has neither header values nor words.
    FunctionImage stray;  // LoadFIAck before any pick
    EXPECT_EQ(stray.upload(device), 1);

    // A later pick that fails leaves nothing to upload, not the earlier image.
    image.setPath(dir.write("broken.h", "U16 db1 [DB1_LEN]\n"));
    // The db2 declaration is missing, so the header pass fails. The fixture's buffers may still
    // hold the first image's words, and the image must not send them.
    EXPECT_NE(image.readAll(data1.data(), data2.data()), 0);
    EXPECT_EQ(image.upload(device), 1);

    // Header read, but no word buffer handed over.
    FunctionImage noBuffers;
    noBuffers.setPath(dir.write("image2.h", smallImage()));
    // The header pass succeeds, which shows that good header values alone are not enough to start
    // an upload.
    ASSERT_EQ(noBuffers.readHeader(), 0);
    EXPECT_EQ(noBuffers.upload(device), 1);

    // A word pass that failed.
    FunctionImage badWords;
    std::string text = smallImage();
    // 0xC3D4 is the last of the 65 counted words. It is on no define line, so the header pass
    // still succeeds and the fault appears only in the word pass. A fault after the counted words
    // would go unnoticed.
    text.replace(text.find("0xC3D4"), 6, "0xZZ");
    badWords.setPath(dir.write("bad words.h", text));
    EXPECT_EQ(badWords.readAll(data1.data(), data2.data()), 1);
    EXPECT_FALSE(badWords.readable());
    EXPECT_EQ(badWords.upload(device), 1);

    // The four refused uploads share this device, and its board would have answered them, so one
    // check at the end covers them all.
    EXPECT_TRUE(device.writes().empty());
}

TEST_F(FunctionImageUpload, ThroughARealPort) {
    // The script repeats the sequence of the simulated device, but its report differs: CD AB and
    // 07 00 are 0xABCD and 0x0007. The values checked below can therefore come only from this
    // exchange.
    PtyBoard board({
        {hex("7E 82 01 02"), hex("7E 83 00")},
        {hex("7E 84 04 01 00 00 41"), hex("7E 85 00")},
        {hex(std::string(kChunk1Header) + repeat("34 12", 63)), hex("7E 87 00")},
        {hex(kChunk2), hex("7E 87 00")},
        {hex("7E 84 04 02 00 00 00"), hex("7E 85 00")},
        {hex("7E 84 04 03 00 00 02"), hex("7E 85 00")},
        {hex("7E 88 04 34 12 78 56 BC 9A F0 DE"), hex("7E 89 00")},
        {hex("7E 8A 00"), hex("7E 8B 04 CD AB 07 00 7E 8C 00")},
    });
    EXPECT_EQ(image.upload(board.device()), 0);
    board.expectScriptDone();
    EXPECT_EQ(image.productCode(), 0xABCD);
    EXPECT_EQ(image.fiVersion(), 0x0007);
}

}  // namespace
