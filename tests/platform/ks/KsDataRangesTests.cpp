// The data-range list a pin reports, read from hand-built bytes (with a range of another
// format, an attribute list and damaged lists), the format test against the ranges read,
// the smallest range, and the connection block a pin is opened with.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmreg.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ks/KsDataRanges.h"

namespace {

// The identifiers as their bytes are laid out in memory.
const uint8_t kAudio[16] = {0x61, 0x75, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                            0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
const uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                          0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
const uint8_t kFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                            0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
const uint8_t kWaveFormatEx[16] = {0x81, 0x9f, 0x58, 0x05, 0x56, 0xc3, 0xce, 0x11,
                                   0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a};
const uint8_t kDirectSound[16] = {0xa0, 0xaf, 0x8b, 0x51, 0x7c, 0x2e, 0xd1, 0x11,
                                  0x9e, 0x7e, 0x00, 0xc0, 0x4f, 0xa3, 0x21, 0x6c};
const uint8_t kStandardSet[16] = {0xa0, 0x66, 0x87, 0x1a, 0xce, 0x62, 0xcf, 0x11,
                                  0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
const uint8_t kStandardMedium[16] = {0x20, 0xb3, 0x47, 0x47, 0xce, 0x62, 0xcf, 0x11,
                                     0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};

class CBytes
{
public:
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Guid(const uint8_t* g) { m_bytes.insert(m_bytes.end(), g, g + 16); }
    void PadTo8()
    {
        while (m_bytes.size() % 8 != 0)
            m_bytes.push_back(0xcc);
    }
    void Put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t>& Get() { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// A range's common 64 bytes.
void Range(CBytes& b, uint32_t size, uint32_t flags, const uint8_t* major, const uint8_t* sub,
           const uint8_t* specifier)
{
    b.U32(size);
    b.U32(flags);
    b.U32(0); // sample size
    b.U32(0); // reserved
    b.Guid(major);
    b.Guid(sub);
    b.Guid(specifier);
}

// An audio range: its fields take 84 bytes; a device built with the structure padded
// to 8 bytes reports 88.
void AudioRange(CBytes& b, uint32_t channels, uint32_t minBits, uint32_t maxBits, uint32_t minRate,
                uint32_t maxRate, const uint8_t* sub = kPcm, const uint8_t* specifier = kWaveFormatEx,
                uint32_t size = 84)
{
    Range(b, size, 0, kAudio, sub, specifier);
    b.U32(channels);
    b.U32(minBits);
    b.U32(maxBits);
    b.U32(minRate);
    b.U32(maxRate);
    for (uint32_t i = 84; i < size; ++i)
        b.Get().push_back(0);
}

// A list of: a 2-channel 16..24-bit 44100..96000 range (88 bytes), a range of another kind with an
// attribute list after it, a direct-sound range, a float range, and an 8-channel
// 8..32-bit 8000..192000 range.
CBytes SampleList()
{
    CBytes b;
    b.U32(0); // size, set below
    b.U32(6);
    AudioRange(b, 2, 16, 24, 44100, 96000, kPcm, kWaveFormatEx, 88);
    Range(b, 64, 0x2, kAudio, kPcm, kDirectSound);
    b.PadTo8();
    b.U32(8 + 24); // attribute list: one attribute
    b.U32(1);
    b.U32(24);
    b.U32(0);
    b.Guid(kPcm);
    b.PadTo8();
    AudioRange(b, 2, 16, 16, 8000, 48000, kPcm, kDirectSound);
    b.PadTo8();
    AudioRange(b, 2, 32, 32, 8000, 48000, kFloat);
    b.PadTo8();
    AudioRange(b, 8, 8, 32, 8000, 192000);
    b.Put32(0, uint32_t(b.Size()));
    return b;
}

WAVEFORMATEXTENSIBLE Format(WORD tag, int channels, int rate, int bits, const uint8_t* sub = kPcm)
{
    WAVEFORMATEXTENSIBLE f = {};
    f.Format.wFormatTag = tag;
    f.Format.nChannels = WORD(channels);
    f.Format.nSamplesPerSec = DWORD(rate);
    f.Format.wBitsPerSample = WORD(bits);
    f.Format.nBlockAlign = WORD(channels * bits / 8);
    f.Format.nAvgBytesPerSec = f.Format.nSamplesPerSec * f.Format.nBlockAlign;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        f.Format.cbSize = 22;
        f.Samples.wValidBitsPerSample = WORD(bits);
        f.dwChannelMask = 3;
        memcpy(&f.SubFormat, sub, 16);
    }
    return f;
}

} // namespace

TEST(KsDataRanges, AudioPcmRangesAreReadAndOthersPassedOver)
{
    CBytes list = SampleList();
    std::vector<tKsAudioRange> ranges;
    ASSERT_TRUE(ParseKsAudioRanges(list.Get().data(), list.Size(), &ranges));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].maxChannels, 2);
    EXPECT_EQ(ranges[0].minBits, 16);
    EXPECT_EQ(ranges[0].maxBits, 24);
    EXPECT_EQ(ranges[0].minRate, 44100);
    EXPECT_EQ(ranges[0].maxRate, 96000);
    EXPECT_EQ(ranges[1].maxChannels, 8);
    EXPECT_EQ(ranges[1].minBits, 8);
    EXPECT_EQ(ranges[1].maxBits, 32);
    EXPECT_EQ(ranges[1].minRate, 8000);
    EXPECT_EQ(ranges[1].maxRate, 192000);

    // A buffer longer than the list: only the list's own size is read.
    list.Get().resize(list.Size() + 40, 0xee);
    ASSERT_TRUE(ParseKsAudioRanges(list.Get().data(), list.Size(), &ranges));
    EXPECT_EQ(ranges.size(), 2u);

    // An audio range too short for its audio fields is passed over, not read past.
    CBytes shortRange;
    shortRange.U32(8 + 64);
    shortRange.U32(1);
    Range(shortRange, 64, 0, kAudio, kPcm, kWaveFormatEx);
    ASSERT_TRUE(ParseKsAudioRanges(shortRange.Get().data(), shortRange.Size(), &ranges));
    EXPECT_TRUE(ranges.empty());
}

TEST(KsDataRanges, DamagedListsAreRefused)
{
    struct tCase
    {
        const char* what;
        size_t at; // 32-bit value written at this offset of the sample list
        uint32_t value;
        size_t length; // bytes handed over (0: the whole list)
    };
    const size_t whole = SampleList().Size();
    const size_t third = 8 + 88 + 64; // the attribute list
    const tCase cases[] = {
        {"list size past the buffer", 0, uint32_t(whole + 8), 0},
        {"list size below its header", 0, 4, 0},
        {"buffer shorter than a header", 0, uint32_t(whole), 6},
        {"buffer shorter than the list", 0, uint32_t(whole), whole - 8},
        {"more items than the list holds", 4, 7, 0},
        {"range size past the list", 8, uint32_t(whole), 0},
        {"range size below a range", 8, 40, 0},
        {"range size of zero", 8, 0, 0},
        {"attribute list size below its header", third, 4, 0},
        {"attribute list size past the list", third, 0x7fffffff, 0},
        {"last range size past the list", whole - 84, 92, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CBytes list = SampleList();
        list.Put32(c.at, c.value);
        std::vector<tKsAudioRange> ranges = {{1, 2, 3, 4, 5}};
        EXPECT_FALSE(ParseKsAudioRanges(list.Get().data(), c.length != 0 ? c.length : list.Size(), &ranges));
        EXPECT_TRUE(ranges.empty());
    }
    std::vector<tKsAudioRange> ranges;
    EXPECT_FALSE(ParseKsAudioRanges(nullptr, 64, &ranges));
}

TEST(KsDataRanges, FormatsAreTestedAgainstTheRanges)
{
    CBytes list = SampleList();
    std::vector<tKsAudioRange> ranges;
    ASSERT_TRUE(ParseKsAudioRanges(list.Get().data(), list.Size(), &ranges));
    ASSERT_EQ(ranges.size(), 2u);
    // Only the first range: two channels, 16..24 bits, 44100..96000 Hz.
    const std::vector<tKsAudioRange> first = {ranges[0]};
    struct tCase
    {
        WAVEFORMATEXTENSIBLE format;
        bool inFirst;
        bool inBoth;
    };
    WAVEFORMATEXTENSIBLE shortExtensible = Format(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 16);
    shortExtensible.Format.cbSize = 10;
    const tCase cases[] = {
        {Format(WAVE_FORMAT_PCM, 2, 48000, 16), true, true},
        {Format(WAVE_FORMAT_PCM, 2, 44100, 24), true, true},
        {Format(WAVE_FORMAT_PCM, 2, 96000, 24), true, true},
        {Format(WAVE_FORMAT_PCM, 2, 32000, 16), false, true},
        {Format(WAVE_FORMAT_PCM, 2, 96001, 16), false, true},
        {Format(WAVE_FORMAT_PCM, 2, 48000, 32), false, true},
        {Format(WAVE_FORMAT_PCM, 2, 48000, 8), false, true},
        {Format(WAVE_FORMAT_PCM, 4, 48000, 16), false, true},
        {Format(WAVE_FORMAT_PCM, 9, 48000, 16), false, false},
        {Format(WAVE_FORMAT_PCM, 2, 200000, 16), false, false},
        {Format(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24), true, true},
        {Format(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 32), false, true},
        {Format(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 32, kFloat), false, false},
        {Format(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), false, false},
        {shortExtensible, false, false},
    };
    int row = 0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(row++);
        EXPECT_EQ(IsFormatInKsRanges(first, &c.format.Format), c.inFirst);
        EXPECT_EQ(IsFormatInKsRanges(ranges, &c.format.Format), c.inBoth);
    }
    EXPECT_FALSE(IsFormatInKsRanges(ranges, nullptr));
    EXPECT_FALSE(IsFormatInKsRanges({}, &cases[0].format.Format));
}

TEST(KsDataRanges, SmallestRangeIsTheLowestRateAndTheLowestBits)
{
    const std::vector<tKsAudioRange> ranges = {{2, 16, 24, 44100, 96000}, {2, 24, 32, 8000, 48000}};
    int rate = 32000;
    int bits = 16;
    GetKsMinRange(ranges, &rate, &bits);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(bits, 16);
    rate = 32000;
    bits = 16;
    GetKsMinRange({}, &rate, &bits);
    EXPECT_EQ(rate, 32000);
    EXPECT_EQ(bits, 16);
}

TEST(KsDataRanges, ConnectionBlockCarriesThePinAndTheWaveFormat)
{
    const WAVEFORMATEXTENSIBLE format = Format(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 32);
    std::vector<unsigned char> block;
    ASSERT_TRUE(BuildKsPinConnect(3, &format.Format, &block));

    // The connection: interface, medium, pin id, the pin to connect to (none), priority;
    // then the data format, then the 40-byte wave format.
    const bool wide = sizeof(void*) == 8;
    const size_t formatAt = wide ? 72 : 64;
    CBytes expected;
    expected.Guid(kStandardSet);
    expected.U32(0); // standard streaming
    expected.U32(0);
    expected.Guid(kStandardMedium);
    expected.U32(0); // any instance
    expected.U32(0);
    expected.U32(3);
    if (wide)
        expected.U32(0);
    for (size_t i = 0; i < sizeof(void*); i += 4)
        expected.U32(0);
    expected.U32(0x40000000); // normal priority
    expected.U32(1);
    ASSERT_EQ(expected.Size(), formatAt);
    expected.U32(64 + 40);
    expected.U32(0);
    expected.U32(8); // one frame
    expected.U32(0);
    expected.Guid(kAudio);
    expected.Guid(kPcm);
    expected.Guid(kWaveFormatEx);
    const auto* wave = reinterpret_cast<const uint8_t*>(&format);
    expected.Get().insert(expected.Get().end(), wave, wave + 40);
    EXPECT_EQ(block, std::vector<unsigned char>(expected.Get().begin(), expected.Get().end()));

    // The plain format: its 18 bytes, and the data format's size says so.
    const WAVEFORMATEXTENSIBLE plain = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_TRUE(BuildKsPinConnect(0, &plain.Format, &block));
    ASSERT_EQ(block.size(), formatAt + 64 + 18);
    uint32_t formatSize = 0;
    memcpy(&formatSize, block.data() + formatAt, 4);
    EXPECT_EQ(formatSize, 64u + 18u);
    EXPECT_EQ(memcmp(block.data() + formatAt + 64, &plain, 18), 0);

    // Extra bytes beyond the extensible format's are not sent.
    WAVEFORMATEXTENSIBLE oversized = format;
    oversized.Format.cbSize = 23;
    EXPECT_FALSE(BuildKsPinConnect(0, &oversized.Format, &block));
    EXPECT_TRUE(block.empty());
    EXPECT_FALSE(BuildKsPinConnect(0, nullptr, &block));
}
