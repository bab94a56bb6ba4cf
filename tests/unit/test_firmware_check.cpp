// A VERSION answer against what a firmware file's name announces: kind, major and minor must
// all agree; a name without "_Fkk.mm.nn" announces nothing.
#include <gtest/gtest.h>

#include "core/protocol/firmware_check.h"

namespace {

Reply firmware(uint8_t kind, uint8_t major, uint8_t minor) {
    Reply r;
    r.action = ReplyAction::Firmware;
    r.code = 0x42;
    r.payload = {kind, major, minor};
    return r;
}

TEST(FirmwareCheck, AnswerAgainstTheFileName) {
    struct Case {
        const char* path;
        Reply answer;
        NameMatch expected;
    };
    const Case cases[] = {
        {"/x/km7316b_F03.01.02.bin", firmware(3, 0x01, 0x02), NameMatch::Matches},
        {"/x/km7316b_F03.01.02.bin", firmware(3, 0x01, 0x03), NameMatch::Differs},
        {"/x/km7316b_F03.01.02.bin", firmware(3, 0x02, 0x02), NameMatch::Differs},
        {"/x/km7316b_F03.01.02.bin", firmware(2, 0x01, 0x02), NameMatch::Differs},
        // Major and minor are hexadecimal, as VERSION shows them.
        {"/x/fw_F03.0A.1F.bin", firmware(3, 0x0A, 0x1F), NameMatch::Matches},
        {"/x/fw_F03.10.02.bin", firmware(3, 10, 0x02), NameMatch::Differs},
        {"/x/fw.bin", firmware(3, 0x01, 0x02), NameMatch::NothingAnnounced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(matchAgainstName(c.answer, c.path), c.expected);
    }
}

TEST(FirmwareCheck, OnlyKindOneIsTheBootloader) {
    EXPECT_TRUE(isBootloaderAnswer(firmware(1, 0, 4)));
    EXPECT_FALSE(isBootloaderAnswer(firmware(2, 0, 4)));
    EXPECT_FALSE(isBootloaderAnswer(firmware(3, 1, 2)));
    Reply crc = firmware(1, 0, 4);
    crc.action = ReplyAction::Crc;
    EXPECT_FALSE(isBootloaderAnswer(crc));
}

}  // namespace
