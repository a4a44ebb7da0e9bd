/*
 * Feeds hand-built packed blocks to the decoder and checks the samples, the byte counts and the
 * state it leaves. State makes a zeroed decoder state with the given types, U24 and CByteWriter
 * lay out seeds and residuals, and DecodeFloat runs one mono block. With kDecodeHeaders alone a
 * block must be followed by the type of the next one, which ends up in the state. The last test
 * covers the unrolling of short loops in memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/stream/SampleDecoder.h"
#include "tests/support/RiffBuilder.h"

namespace {

// Packs each value as three little-endian bytes with the sign in bit 23, so 0x800000 becomes 00 00
// 80 and reads back as the lowest sample.
std::vector<uint8_t> U24(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out;
    for (int32_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v >> 16));
    }
    return out;
}

tDecoderState State(uint8_t left, uint8_t right = 0, uint32_t shift = 0, uint32_t addMode = 0)
{
    tDecoderState s = {};
    s.bLeftType = left;
    s.bRightType = right;
    s.dwFillShift = shift;
    s.dwAddMode = addMode;
    return s;
}

// Decodes one mono block, so r stays null. The 1234 fill marks samples the decoder left alone, and
// the two spare floats behind the block are cut off before the return.
std::vector<float> DecodeFloat(tDecoderState& s, const std::vector<uint8_t>& in, uint32_t a, uint32_t flags,
                               uint32_t* bytes = nullptr)
{
    std::vector<float> out(a + 2, 1234.0f);
    uint8_t* l = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* r = nullptr;
    const uint32_t n = DecodeSamples(s, in.data(), l, r, a, uint32_t(in.size()), flags);
    if (bytes)
        *bytes = n;
    out.resize(a);
    return out;
}

} // namespace

TEST(PackedFrames, BlockSizesOfEachType)
{
    // Sizes include one next type byte a channel: stereo 3/5 is 28 + 20 + 2 = 50. An unknown type,
    // in the right channel too, gives 1 instead of a size.
    struct
    {
        uint8_t l, r;
        uint32_t a;
        bool stereo;
        uint32_t bytes;
    } cases[] = {
        {0, 0, 4, false, 9},
        {1, 0, 8, false, 8 + 4 + 1},
        {2, 0, 8, false, 24 + 1},
        {3, 5, 8, true, (16 + 12) + (8 + 12) + 2},
        {4, 4, 8, true, (12 + 12) * 2 + 2},
        {0, 7, 8, true, 1},
        {9, 0, 8, false, 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.bytes, FrameBytes(c.l, c.r, c.a, c.stereo)) << int(c.l) << "/" << int(c.r);
}

TEST(PackedFrames, DecodeVectors)
{
    // Type 1: V 100, D 0, residuals 1 and 1, then the next type.
    {
        tDecoderState s = State(1);
        CByteWriter w;
        w.I16(100).I16(0).U8(1).U8(1).U8(3);
        int16_t out[2] = {};
        uint8_t* l = reinterpret_cast<uint8_t*>(out);
        uint8_t* r = nullptr;
        // Each residual adds to D and D adds to V: D 1 gives 101, D 2 gives 103. The result counts
        // output bytes, here two 16-bit samples.
        EXPECT_EQ(4u, DecodeSamples(s, w.Data().data(), l, r, 2, uint32_t(w.Size()), kDecodeHeaders));
        EXPECT_EQ(101, out[0]);
        EXPECT_EQ(103, out[1]);
        EXPECT_EQ(3, s.bLeftType);
    }
    // Type 2 at full scale, both ends.
    {
        tDecoderState s = State(2);
        auto in = U24({0x7FFFFF, 0x800000});
        in.push_back(2);
        auto out = DecodeFloat(s, in, 2, kDecodeHeaders);
        EXPECT_FLOAT_EQ(0.99999988f, out[0]);
        EXPECT_FLOAT_EQ(-1.0f, out[1]);
        const uint8_t* src = in.data();
        float conv[2];
        float* left = conv;
        float* right = nullptr;
        Convert24ToFloat(src, left, right, 2, false);
        EXPECT_EQ(out[0], conv[0]);
        EXPECT_EQ(out[1], conv[1]);
    }
    // Types 3, 4 and 5 run the same recurrence on 16-, 12- and 8-bit residuals.
    {
        // All four fit in 8 bits, so the three types can carry the same residuals and must give
        // the same samples.
        const int32_t residuals[4] = {5, -3, 1, -7};
        std::vector<float> results[3];
        for (int t = 3; t <= 5; ++t) {
            tDecoderState s = State(uint8_t(t));
            auto in = U24({10, 20, 30, 40});
            CByteWriter w;
            if (t == 3)
                for (int32_t r : residuals)
                    w.I16(r);
            if (t == 4)
                for (int i = 0; i < 4; i += 2) {
                    // The first residual takes the low 12 bits, the second the high 12: 5 and -3
                    // give 0xFFD005, stored as 05 D0 FF.
                    const uint32_t g = (uint32_t(residuals[i]) & 0xFFF) | (uint32_t(residuals[i + 1]) & 0xFFF)
                                                                              << 12;
                    w.U8(g).U8(g >> 8).U8(g >> 16);
                }
            if (t == 5)
                for (int32_t r : residuals)
                    w.U8(uint32_t(r));
            w.U8(0);
            in.insert(in.end(), w.Data().begin(), w.Data().end());
            // 12 seed bytes, then 8, 6 or 4 of residuals and one type byte: 21, 19 and 17.
            ASSERT_EQ(FrameBytes(uint8_t(t), 0, 4, false), in.size());
            results[t - 3] = DecodeFloat(s, in, 4, kDecodeHeaders);
        }
        // C 10, E 20, B 30, A 40: A = 40 - 5 = 35, B = 30 - 35 = -5, C = 20 + 5 = 25.
        EXPECT_FLOAT_EQ(25.0f / 8388608.0f, results[0][0]);
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0], results[2]);
    }
}

TEST(PackedFrames, LowBitsCarryAcrossSamplesAndTrialsLeaveThemAlone)
{
    int32_t low = 0, prev = 0;
    ReconstructLowBits(0x40, low, prev, 0xF0, 3, 4, 0);                 // bits 6-7 read 1
    const float f = ReconstructLowBits(0xC0, low, prev, 0xF0, 3, 4, 0); // then 3
    EXPECT_EQ(2, int32_t(std::lround(f * 8388608.0f)) & 3);
    EXPECT_EQ(3, low);
    EXPECT_EQ(1, prev);

    tDecoderState s = State(2, 0, 4, 0);
    s.lLeftLow = 1;
    auto in = U24({0x0C, 0x04, 0x0F});
    in.push_back(2);
    const tDecoderState before = s;
    // A trial gives the samples but leaves the state as it was, so repeating it gives the same
    // result. The plain decode further down matches them and does move lLeftLow on.
    auto a = DecodeFloat(s, in, 3, kDecodeHeaders | kDecodeLast | kDecodeTrial);
    EXPECT_EQ(0, memcmp(&before, &s, sizeof(s)));
    auto b = DecodeFloat(s, in, 3, kDecodeHeaders | kDecodeLast | kDecodeTrial);
    EXPECT_EQ(a, b);
    auto c = DecodeFloat(s, in, 3, kDecodeHeaders);
    EXPECT_EQ(a, c);
    EXPECT_NE(before.lLeftLow, s.lLeftLow);
}

TEST(PackedFrames, ShortAndUnknownBlocksDecodeNothing)
{
    auto frames = U24({1, 2});
    // Two type 2 samples need 6 bytes, plus 1 for the next type unless kDecodeLast is set. One
    // byte short gives 0, not part of a block.
    struct
    {
        uint32_t bytes;
        uint32_t flags;
        uint32_t out;
    } cases[] = {
        {7, kDecodeHeaders, 8},               // frames and the next type
        {6, kDecodeHeaders, 0},               // the next type missing
        {6, kDecodeHeaders | kDecodeLast, 8}, // a final block needs its frames only
        {5, kDecodeHeaders | kDecodeLast, 0},
    };
    for (auto& c : cases) {
        tDecoderState s = State(2);
        std::vector<uint8_t> in = frames;
        in.push_back(2);
        in.resize(c.bytes);
        uint32_t n = 0;
        DecodeFloat(s, in, 2, c.flags, &n);
        EXPECT_EQ(c.out, n) << c.bytes << " " << c.flags;
    }
    tDecoderState s = State(0, 7);
    std::vector<uint8_t> in(64, 0);
    uint8_t buf[64];
    uint8_t* l = buf;
    uint8_t* r = buf + 32;
    // 64 bytes are plenty; the right channel's type 7 is what stops the decode.
    EXPECT_EQ(0u, DecodeSamples(s, in.data(), l, r, 4, 64, kDecodeHeaders | kDecodeStereo));
    s = State(4);
    EXPECT_EQ(0u, DecodeSamples(s, in.data(), l, r, 3, 64, kDecodeHeaders)); // odd pairs
    EXPECT_FALSE(IsValidPackedLayout(3, 0));
    EXPECT_FALSE(IsValidPackedLayout(256, 5));
    EXPECT_FALSE(IsValidPackedLayout(2 * kMaxPackedFrameSamples, 0));
    EXPECT_TRUE(IsValidPackedLayout(256, 8));
}

TEST(StreamReader, UnrollLoopRepeatsShortLoopsAndAppendsTheStart)
{
    std::vector<int16_t> buf(2000, -1);
    for (int i = 0; i < 100; ++i)
        buf[i] = int16_t(i);
    // The 100 samples are repeated up to sample 300, then 256 more follow from the loop's start.
    // Sample 556 keeps its -1, so a buffer for this loop needs 556 samples.
    EXPECT_EQ(100u, CStreamReader::UnrollLoop(reinterpret_cast<uint8_t*>(buf.data()), 100, false));
    for (int i = 0; i < 300 + 256; ++i)
        ASSERT_EQ(i % 100, buf[i]) << i;
    EXPECT_EQ(-1, buf[556]);
}
