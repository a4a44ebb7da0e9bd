/*
 * Checks that the checksum of a block in memory, of a chunk read through CRiffFile and of bytes
 * read through an mmio handle agree, and that a result of 0 is turned into 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instfile/Crc32.h"
#include "tests/support/TempDir.h"
#include "utils/RiffFile.h"
#include "tests/support/RiffBuilder.h"

TEST(Crc32, StandardChecksumWithZeroMappedToOne)
{
    CCrc32 crc;
    struct
    {
        std::string text;
        uint32_t expected;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"abc", 0x352441C2u},
        {"", 1u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, crc.Compute(c.text.data(), c.text.size())) << c.text;
    // Four bytes whose CRC-32 is exactly 0 are reported as 1.
    const uint8_t zeroCrc[4] = {0x9D, 0x0A, 0xD9, 0x6D};
    EXPECT_EQ(1u, crc.Compute(zeroCrc, 4));
}

TEST(Crc32, FileFormsReadInPiecesAndStopAtTheEnd)
{
    std::vector<uint8_t> data(200000);
    // The i >> 9 term shifts the pattern every 512 bytes; without it the data would repeat every
    // 256 bytes and pieces read in the wrong order could go unseen.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 9));
    CTempDir dir;
    std::string path = dir.File("crc.wav");
    ASSERT_TRUE(WriteBytesToFile(path, MakeForm("WAVE", {MakeChunk("data", data)})));

    CCrc32 crc;
    uint32_t expected = crc.Compute(data.data(), data.size());

    CRiffFile riff;
    ASSERT_TRUE(riff.Open(path.c_str(), RIFF_FORM_WAVE, RIFF_MODE_READ));
    ASSERT_TRUE(riff.Descend(mmioFOURCC('d', 'a', 't', 'a')));
    EXPECT_EQ(expected, crc.ComputeRiff(riff, uint32_t(data.size())));
    // Asking for more than the chunk holds gives the checksum of what was there.
    ASSERT_TRUE(riff.Rewind());
    ASSERT_TRUE(riff.Descend(mmioFOURCC('d', 'a', 't', 'a')));
    EXPECT_EQ(expected, crc.ComputeRiff(riff, uint32_t(data.size()) + 5000));
    EXPECT_EQ(1u, crc.ComputeRiff(riff, 0));
    riff.Close();

    HMMIO handle = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_READ);
    ASSERT_NE(nullptr, handle);
    // 12 bytes of RIFF header and 8 of chunk header come before the data.
    mmioSeek(handle, 20, SEEK_SET); // first data byte
    EXPECT_EQ(expected, crc.ComputeMmio(handle, uint32_t(data.size())));
    mmioSeek(handle, 20, SEEK_SET);
    // 'data' is the last chunk and has an even size, so reading on meets the end of the file and
    // no further bytes.
    EXPECT_EQ(expected, crc.ComputeMmio(handle, uint32_t(data.size()) + 100000));
    mmioClose(handle, 0);
}
