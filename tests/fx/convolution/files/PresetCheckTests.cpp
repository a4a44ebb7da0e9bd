// The preset check: records made for another effect or by a version too old are
// refused with their texts; older formats are upgraded step by step, and every byte
// lands at the offset the current format gives it.
#include <gtest/gtest.h>

#include <cstring>

#include "fx/convolution/files/PresetCheck.h"
#include "tests/fx/convolution/files/PresetTestRecords.h"

namespace {

// A record of the format whose bytes from 152 on carry a background pattern.
std::vector<uint8_t> PatternRecord(uint32_t format)
{
    std::vector<uint8_t> record = MakePresetRecord(format);
    memset(record.data() + 152, 0xAA, record.size() - 152);
    return record;
}

void PutColon(std::vector<uint8_t>& record, size_t offset)
{
    record[offset] = ':';
    record[offset + 1] = 0;
}

TEST(PresetCheck, CurrentAndNewerRecordsPassUnchanged)
{
    std::vector<uint8_t> record = MakePresetRecord(kPresetFormatCurrent);
    SetRecordWord(record, kPresetEffectIdOffset, kPresetEffectPlayer);
    SetRecordWord(record, 8, kPresetEffectPlayer);
    SetRecordWord(record, 12, kPresetEffectPlayer7);
    SetRecordWord(record, 16, kPresetEffectGeneric);
    SetRecordWord(record, 20, 0xFFFFFFFFu);
    const std::vector<uint8_t> before = record;
    std::string message = "untouched";
    EXPECT_EQ(CheckPresetRecord(record.data(), record.size(), &message), 0);
    EXPECT_EQ(record, before);
    EXPECT_EQ(message, "untouched");
    // A newer format: the versions are not looked at.
    record = MakePresetRecord(0x3200000);
    SetRecordWord(record, kPresetGenVersionOffset, 1);
    SetRecordWord(record, kPresetMinVersionOffset, 1);
    const std::vector<uint8_t> newer = record;
    EXPECT_EQ(CheckPresetRecord(record.data(), record.size(), nullptr), 0);
    EXPECT_EQ(record, newer);
}

TEST(PresetCheck, RefusedRecordsAndTheirTexts)
{
    struct tCase
    {
        const char* what;
        uint32_t effect;
        uint32_t compatible; // first list entry (the list ends after it)
        uint32_t generated, minimum, format;
        const char* text;
    };
    const tCase cases[] = {
        {"foreign effect", 0x10005, 0x10007, 0x3000006, 0x3000006, 0x3100000,
         "Incompatible Effect - Requires VexaPulseQFX (Player or Expander) or VexaPulseVST2"},
        {"foreign effect, old format", 0x10005, 0x10007, 0x3000006, 0x3000006, 0x3000005,
         "Incompatible Effect - Requires VexaPulseQFX (Player or Expander) or VexaPulseVST2"},
        {"no 7-channel support", 0x10006, 0x10006, 0x3000006, 0x3000006, 0x3100000,
         "Incompatible Effect - Must support VexaPulseQFX Player 7Chan"},
        {"made by a version too old", 999, 0x10007, 0x3000005, 0x3000006, 0x3000010,
         "Incompatible Preset (Gen version 3.00.0005) - Requires 3.00.0006"},
        {"minimum version too old", 0x10007, 0x10007, 0x3000006, 0x2FFFFFF, 0x3000010,
         "Incompatible Preset (Min version 2.FF.FFFF) - Requires 3.00.0006"},
        {"format 5", 0x10007, 0x10007, 0x3000006, 0x3000006, 0x3000005,
         "Preset AutoFix6,7 Failure: (version 3.00.0005)  Should be 3.00.0008"},
        {"format C", 0x10007, 0x10007, 0x3000006, 0x3000006, 0x300000C,
         "Preset AutoFix9 Failure: (version 3.00.000C)  Should be 3.00.0010"},
        {"format 11", 0x10007, 0x10007, 0x3000006, 0x3000006, 0x3000011,
         "Preset AutoFix10 Failure: (version 3.00.0011)  Should be 3.10.0000"},
    };
    for (const tCase& c : cases) {
        std::vector<uint8_t> record = PatternRecord(c.format);
        SetRecordWord(record, kPresetEffectIdOffset, c.effect);
        SetRecordWord(record, kPresetCompatibleOffset, c.compatible);
        SetRecordWord(record, kPresetGenVersionOffset, c.generated);
        SetRecordWord(record, kPresetMinVersionOffset, c.minimum);
        const std::vector<uint8_t> before = record;
        std::string message;
        EXPECT_EQ(CheckPresetRecord(record.data(), record.size(), &message), 13) << c.what;
        EXPECT_EQ(message, c.text) << c.what;
        EXPECT_EQ(record, before) << c.what; // refused before any step ran
        EXPECT_EQ(CheckPresetRecord(record.data(), record.size(), nullptr), 13) << c.what;
    }
    // The compatible list ends at -1: an id after it does not count.
    std::vector<uint8_t> record = MakePresetRecord();
    SetRecordWord(record, kPresetCompatibleOffset, 0xFFFFFFFFu);
    SetRecordWord(record, kPresetCompatibleOffset + 4, kPresetEffectPlayer7);
    EXPECT_EQ(CheckPresetRecord(record.data(), record.size(), nullptr), 13);
    // A buffer of another size is never touched.
    std::vector<uint8_t> shorter(kPresetRecordSizeOld, 0);
    EXPECT_EQ(CheckPresetRecord(shorter.data(), shorter.size(), nullptr), 13);
    EXPECT_EQ(CheckPresetRecord(nullptr, kPresetRecordSize, nullptr), 13);
}

// Where a byte of a record of each older format ends up in the current format.
TEST(PresetCheck, UpgradesLandEveryByteAtItsFinalOffset)
{
    struct tCase
    {
        uint32_t format;
        bool drivePaths; // ':' at 198 and 1238
        size_t from, to;
    };
    const tCase cases[] = {
        {0x3000006, false, 100, 100},     {0x3000006, false, 400, 452},   {0x3000006, false, 1000, 1572},
        {0x3000006, false, 5000, 5572},   {0x3000006, false, 9000, 9628}, {0x3000006, false, 10000, 10628},
        {0x3000007, false, 1000, 1572},   {0x3000007, false, 9000, 9628}, {0x3000008, false, 1000, 1572},
        {0x3000008, false, 9000, 9572},   {0x3000008, true, 1000, 1528},  {0x3000008, true, 9000, 9528},
        {0x3000008, true, 196, 204},      {0x3000009, false, 1000, 1528}, {0x3000009, false, 9000, 9528},
        {0x3000010, false, 700, 708},     {0x3000010, false, 710, 1238},  {0x3000010, false, 1000, 1528},
        {0x3000010, false, 10696, 11224},
    };
    for (const tCase& c : cases) {
        std::vector<uint8_t> record = PatternRecord(c.format);
        if (c.drivePaths) {
            PutColon(record, 198);
            PutColon(record, 1238);
        }
        record[c.from] = 0x5E;
        EXPECT_EQ(CheckPresetRecord(record.data(), record.size(), nullptr), 0) << std::hex << c.format;
        EXPECT_EQ(record.size(), kPresetRecordSize);
        EXPECT_EQ(RecordWord(record, kPresetFormatOffset), kPresetFormatCurrent) << std::hex << c.format;
        EXPECT_EQ(RecordWord(record, 144), c.format);
        EXPECT_EQ(RecordWord(record, 148), kPresetRecordSize);
        EXPECT_EQ(record[c.to], 0x5E) << std::hex << c.format << std::dec << " from " << c.from;
        // The 520 bytes the last step adds are zero.
        for (size_t k = 716; k < 1236; ++k)
            ASSERT_EQ(record[k], 0) << std::hex << c.format << std::dec << " at " << k;
        // The header stays as it was.
        EXPECT_EQ(RecordWord(record, kPresetEffectIdOffset), kPresetEffectPlayer7);
    }
}

TEST(PresetCheck, FormatSixFieldsAndTheInsertedHeader)
{
    std::vector<uint8_t> record = PatternRecord(0x3000006);
    SetRecordWord(record, 8364, 1000); // the tail's length word
    ASSERT_EQ(CheckPresetRecord(record.data(), record.size(), nullptr), 0);
    // The five three-byte pads (old 2282 + 1120 k) and the flag (old 8073).
    for (size_t block = 0; block < 5; ++block)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(record[2854 + 1120 * block + k], 0) << block;
    EXPECT_EQ(record[2854 + 3], 0xAA);
    EXPECT_EQ(record[8645], 1);
    // The length word grew by 56 and 8, and the 56 bytes made room for are zero.
    EXPECT_EQ(RecordWord(record, 8936), 1064u);
    for (size_t k = 8996; k < 8996 + 56; ++k)
        ASSERT_EQ(record[k], 0) << k;
    EXPECT_EQ(record[8996 + 56], 0xAA);
    // The identity header: date stamp, zero, a GUID, the effect id, 16 zero bytes.
    EXPECT_EQ(RecordWord(record, 160), 0u);
    EXPECT_EQ(RecordWord(record, 164), 0u);
    const std::vector<uint8_t> zero(16, 0);
    EXPECT_NE(std::vector<uint8_t>(record.begin() + 168, record.begin() + 184), zero);
    EXPECT_EQ(RecordWord(record, 184), kPresetEffectPlayer7);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 188, record.begin() + 204), zero);

    // Format 9: the tail's length word grows by 16.
    record = PatternRecord(0x3000009);
    SetRecordWord(record, 8364, 1000);
    ASSERT_EQ(CheckPresetRecord(record.data(), record.size(), nullptr), 0);
    EXPECT_EQ(RecordWord(record, 8892), 1016u);
    // Format 10: only moved.
    record = PatternRecord(0x3000010);
    SetRecordWord(record, 8364, 1000);
    ASSERT_EQ(CheckPresetRecord(record.data(), record.size(), nullptr), 0);
    EXPECT_EQ(RecordWord(record, 8892), 1000u);
    // An upgraded record passes again unchanged.
    const std::vector<uint8_t> upgraded = record;
    ASSERT_EQ(CheckPresetRecord(record.data(), record.size(), nullptr), 0);
    EXPECT_EQ(record, upgraded);
}

TEST(PresetCheck, VersionText)
{
    EXPECT_EQ(FormatPresetVersion(0x3000006), "3.00.0006");
    EXPECT_EQ(FormatPresetVersion(0x3100000), "3.10.0000");
    EXPECT_EQ(FormatPresetVersion(0x12AB00CD), "12.AB.00CD");
}

} // namespace
