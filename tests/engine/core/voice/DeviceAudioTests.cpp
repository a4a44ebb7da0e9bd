#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineControlInserts.h"
#include "tests/engine/core/voice/MixerFixture.h"

namespace {

// Bytes of one channel's (or, interleaved, one pair's) region in the test's device
// buffers: a whole ring of positions (the output position mask is 8191) and room for
// the largest block after the last position.
constexpr uint32_t kRegionBytes = 16384;

struct tFormat
{
    uint32_t layout; // 1 separate channel buffers, 2 interleaved pairs
    uint32_t bits;
    uint32_t shift;
    uint32_t Stride() const { return (layout == 2 ? 2 : 1) * bits / 8; }
    std::string Name() const
    {
        return std::string(layout == 2 ? "interleaved " : "separate ") + std::to_string(bits) +
               "-bit, shift " + std::to_string(shift);
    }
};

// The mixer in device mode with device buffers the test owns: device input channels 0
// and 1 feed strip pair 0 (through the input source operation), which goes to output
// pair 0 at unity, the only output pair in use.
class CDeviceAudioTest : public CMixerTest
{
protected:
    void SetUp() override
    {
        CMixerTest::SetUp();
        if (HasFatalFailure())
            return;
        UnityPair();
        e->dwStateFlags &= ~kStateDiskWorker;
        e->dwOutputPairs = 1;
        e->dwInputPairs = 1;
        out.assign(2 * kRegionBytes, 0xEE);
        in.assign(2 * kRegionBytes, 0);
        m->SetDeviceBuffers(out.data(), uint32_t(out.size()), in.data(), uint32_t(in.size()));
        ASSERT_EQ(1u, EngineCtl::SetInputSource(e, 0, kStripKindInput, 3, 0));
    }
    void TearDown() override
    {
        m->SetDeviceBuffers(nullptr, 0, nullptr, 0);
        CMixerTest::TearDown();
    }

    void Use(const tFormat& f)
    {
        e->dwOutputLayout = f.layout;
        e->dwOutputBits = f.bits;
        e->dwBlockShift = f.shift;
        for (uint32_t k = 0; k < 2; ++k) {
            // Interleaved: the pair's record holds the frame offset.
            const uint32_t offset = f.layout == 2 ? 0 : k * kRegionBytes;
            e->HwOutputs[k].dwDeviceOffset = offset;
            e->HwInputs[k].dwDeviceOffset = offset;
        }
    }

    // Address of sample j of device channel c at position a.
    static uint32_t At(const tFormat& f, uint32_t a, uint32_t c, uint32_t j)
    {
        const uint32_t s = f.Stride();
        return f.layout == 2 ? a + c * (s / 2) + j * s : c * kRegionBytes + a + j * s;
    }

    static void Put(std::vector<uint8_t>& buf, const tFormat& f, uint32_t at, int32_t v)
    {
        if (f.bits == 16) {
            const int16_t h = int16_t(v);
            memcpy(&buf[at], &h, 2);
        } else {
            memcpy(&buf[at], &v, 4);
        }
    }
    static int32_t Get(const std::vector<uint8_t>& buf, const tFormat& f, uint32_t at)
    {
        if (f.bits == 16) {
            int16_t h;
            memcpy(&h, &buf[at], 2);
            return h;
        }
        int32_t v;
        memcpy(&v, &buf[at], 4);
        return v;
    }

    // The device word of the input tone on channel c at device sample m: half of full
    // scale; 32-bit words keep 24 bits, so that floats carry them exactly.
    static int32_t Tone(const tFormat& f, uint32_t c, uint64_t n)
    {
        const double w = 2 * M_PI * (c ? 800.0 : 500.0) / 48000.0;
        const double v = 0.5 * std::sin(w * double(n));
        return f.bits == 16 ? int32_t(std::lrint(v * 32767)) : int32_t(std::lrint(v * 8388607)) * 256;
    }

    // Renders `blocks` blocks: before each, the device layer puts the next input samples
    // at the position; after it, the output samples at that position are taken. Returns
    // them per channel in device samples.
    std::vector<std::vector<int32_t>> Run(const tFormat& f, uint32_t blocks, bool mono = false)
    {
        std::vector<std::vector<int32_t>> result(2);
        const uint32_t n = kBlockSamples << f.shift;
        uint32_t a = 0;
        uint64_t sample = 0;
        for (uint32_t k = 0; k < blocks; ++k) {
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t c = 0; c < 2; ++c)
                    Put(in, f, At(f, a, c, j), Tone(f, mono ? 0 : c, sample + j));
            m->BeginBlock();
            const uint32_t next = m->EndBlock(a);
            EXPECT_EQ((a + n * f.Stride()) & 8191, next) << f.Name();
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t c = 0; c < 2; ++c)
                    result[c].push_back(Get(out, f, At(f, a, c, j)));
            a = next;
            sample += n;
        }
        return result;
    }

    std::vector<uint8_t> out, in;
};

const tFormat kFormats[] = {{1, 16, 0}, {1, 32, 0}, {2, 16, 0}, {2, 32, 0},
                            {1, 16, 1}, {2, 32, 1}, {1, 32, 2}, {2, 16, 2}};

// At the device's own rate the input comes out in the same block at half its level:
// an input word of full scale is the engine's 1.0, an output word of full scale its 2.0.
TEST_F(CDeviceAudioTest, InputThroughAStripComesOutAtHalfLevelInTheSameBlock)
{
    for (const tFormat& f : kFormats) {
        if (f.shift)
            continue;
        Use(f);
        const std::vector<std::vector<int32_t>> got = Run(f, 300); // over a position wrap
        for (uint32_t c = 0; c < 2; ++c)
            for (size_t n = 0; n < got[c].size(); ++n)
                ASSERT_EQ(Tone(f, c, n) >> 1, got[c][n]) << f.Name() << ", channel " << c << ", sample " << n;
    }
}

// At half or a quarter of the device rate the input is decimated into the strips and the
// outputs upsampled: the tone comes out at half level, delayed by the filters' centres
// (13.5 input samples of the decimator, 32 of input history, 4 engine samples of the
// upsampler: 26.5 device samples at shift 1, 34.5 at shift 2).
TEST_F(CDeviceAudioTest, RateConversionKeepsLevelAndDelaysByTheFilters)
{
    for (const tFormat& f : kFormats) {
        if (!f.shift)
            continue;
        Use(f);
        const double delay = f.shift == 1 ? 26.5 : 34.5;
        const double full = f.bits == 16 ? 32768.0 : 2147483648.0;
        const std::vector<std::vector<int32_t>> got = Run(f, 120);
        for (uint32_t c = 0; c < 2; ++c) {
            const double w = 2 * M_PI * (c ? 800.0 : 500.0) / 48000.0;
            for (size_t n = 256; n < got[c].size(); ++n) {
                const double expected = 0.25 * std::sin(w * (double(n) - delay));
                ASSERT_NEAR(expected, got[c][n] / full, 0.003)
                    << f.Name() << ", channel " << c << ", sample " << n;
            }
        }
    }
}

TEST_F(CDeviceAudioTest, MonoSourceFeedsBothSides)
{
    ASSERT_EQ(1u, EngineCtl::SetInputSource(e, 0, kStripKindInput, 3, 0x80000001u));
    const tFormat f{2, 16, 0};
    Use(f);
    const std::vector<std::vector<int32_t>> got = Run(f, 4, false);
    for (size_t n = 0; n < got[0].size(); ++n) {
        ASSERT_EQ(Tone(f, 1, n) >> 1, got[0][n]) << n;
        ASSERT_EQ(Tone(f, 1, n) >> 1, got[1][n]) << n;
    }
}

// Output words saturate at the device's range; a shift the device cannot take writes
// nothing and leaves the position.
TEST_F(CDeviceAudioTest, OutputWordsSaturateAndAnUnknownShiftWritesNothing)
{
    ASSERT_EQ(1u, EngineCtl::SetInputSource(e, 0, kStripKindInput, 0, 0)); // no input
    struct
    {
        float bus;
        int32_t word16, word32;
    } rows[] = {
        {2.0f, 0x7FFF, INT32_MAX},  {1.9999999f, 0x7FFF, 0x7FFFFF80}, // the float below 2.0
        {2.5f, 0x7FFF, INT32_MAX},  {-2.0f, -0x8000, INT32_MIN},      {-3.0f, -0x8000, INT32_MIN},
        {1.0f, 0x4000, 0x40000000}, {-0.5f, -0x2000, -0x20000000},
    };
    for (uint32_t bits : {16u, 32u}) {
        const tFormat f{1, bits, 0};
        Use(f);
        for (const auto& r : rows) {
            m->BeginBlock();
            const uint32_t p = m->dwRingPos;
            for (uint32_t i = 0; i < kBlockSamples; ++i)
                reinterpret_cast<float*>(m->OutBus(0) + p)[i] = r.bus;
            EXPECT_EQ(kBlockSamples * f.Stride(), m->EndBlock(0));
            EXPECT_EQ(bits == 16 ? r.word16 : r.word32, Get(out, f, At(f, 0, 0, 5))) << r.bus << " " << bits;
        }
    }
    Use(tFormat{1, 16, 3});
    std::fill(out.begin(), out.end(), 0xEE);
    m->BeginBlock();
    EXPECT_EQ(100u, m->EndBlock(100));
    for (uint8_t byte : out)
        ASSERT_EQ(0xEE, byte);
}

// Tap ports copy output pairs of the device data into their rings in their own format.
TEST_F(CDeviceAudioTest, TapPortsTakeTheDeviceDataInTheirFormat)
{
    ASSERT_EQ(1u, EngineCtl::SetInputSource(e, 0, kStripKindInput, 0, 0));
    std::vector<uint8_t> ring(4096, 0);
    tHostPortRecord& port = e->HostPorts[3];
    port.dwRingMask = uint32_t(ring.size() - 1);
    port.lOwner = 0;
    port.pBufferMapped[0] = ring.data();
    struct
    {
        uint32_t bits, format, bytes;
        std::vector<uint8_t> first; // the ring's first frame
    } rows[] = {
        // Output pair 0 at 0x048D1580 / 2^28 and its negation: left 0x12345600 and right
        // -0x12345600 as 32-bit words, 0x1234 and -0x1235 as 16-bit words.
        {32, 0x200, 128, {0x34, 0x12, 0xCB, 0xED}},
        {32, 0x800, 256, {0x00, 0x56, 0x34, 0x12, 0x00, 0xAA, 0xCB, 0xED}},
        {32, 0x400, 192, {0x56, 0x34, 0x12, 0xAA, 0xCB, 0xED}},
        {16, 0x200, 128, {0x34, 0x12, 0xCB, 0xED}},
        {16, 0x800, 256, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xCB, 0xED}},
        {16, 0x400, 192, {0x00, 0x34, 0x12, 0x00, 0xCB, 0xED}},
        {32, kPortFloat, 128, {0x00, 0x56, 0x34, 0x12, 0x00, 0x56, 0x34, 0x12}},
    };
    for (const auto& r : rows) {
        const tFormat f{1, r.bits, 0};
        Use(f);
        port.dwFlags = kPortDriverSide | kPortOpen | kPortInUse | r.format;
        port.dwPosition = 0;
        port.dwValue52 = 0;
        port.pNextPort = nullptr;
        e->pTapList = nullptr;
        EngineControl(e, kCtlHostPortLink, nullptr, 3u, 4u);
        ASSERT_EQ(&port, e->pTapList);
        std::fill(ring.begin(), ring.end(), 0);
        m->BeginBlock();
        const uint32_t p = m->dwRingPos;
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            reinterpret_cast<float*>(m->OutBus(0) + p)[i] = float(0x048D1580) / 268435456.0f;
            reinterpret_cast<float*>(m->OutBus(1) + p)[i] = -float(0x048D1580) / 268435456.0f;
        }
        m->EndBlock(0);
        EXPECT_EQ(r.bytes, port.dwPosition) << r.bits << " " << r.format;
        EXPECT_EQ(r.bytes, port.dwValue52);
        EXPECT_EQ(r.first, std::vector<uint8_t>(ring.begin(), ring.begin() + r.first.size()))
            << r.bits << " " << r.format;
        // The next frame holds the same pair.
        EXPECT_EQ(0, memcmp(ring.data(), ring.data() + r.bytes / 32, r.bytes / 32));
    }
    // An effect ring on the tap list is no tap.
    port.dwFlags |= kPortEffectRing;
    port.dwPosition = 0;
    m->BeginBlock();
    m->EndBlock(0);
    EXPECT_EQ(0u, port.dwPosition);
}

} // namespace
