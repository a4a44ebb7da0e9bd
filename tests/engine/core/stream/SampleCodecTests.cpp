// The block coding of the accelerated sample format: its sizes for silence, the frame
// types its residuals choose, exact round trips, and the engine's decoder reading the
// coder's blocks to the same samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/stream/SampleDecoder.h"
#include "instfile/SampleCodec.h"

namespace {

// A test signal that visits every frame type: a quiet sine, louder passages, noise
// bursts and full-scale jumps.
std::vector<int32_t> Signal24(uint32_t frames, uint32_t channels)
{
    std::vector<int32_t> s(size_t(frames) * channels);
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            // Each part lasts 700 frames, which is no multiple of the 256-frame block, so some
            // blocks hold a change of part. Adding c puts the second channel one part ahead, so a
            // stereo block pairs channels of different loudness.
            const uint32_t part = (i / 700 + c) % 5;
            const double amp = part == 0 ? 100.0 : part == 1 ? 20000.0 : part == 2 ? 3000000.0 : 8000000.0;
            double v = amp * std::sin(double(i) * (0.01 + 0.003 * c));
            noise = noise * 1664525u + 1013904223u;
            // Adds up to about 524288 either way, which can lift an 8000000 peak past the 24-bit
            // range; hence the clamp below.
            if (part == 3)
                v += double(int32_t(noise) >> 12);
            // In mono, frame 2813 (97 * 29) is the first jump and goes to 8388607, and frame 2910
            // (97 * 30) goes to -8388608. Such jumps give residuals too wide for the small types.
            if (part == 4 && i % 97 == 0)
                v = (i / 97) % 2 ? 8388607.0 : -8388608.0;
            const double limited = v > 8388607.0 ? 8388607.0 : v < -8388608.0 ? -8388608.0 : v;
            s[size_t(i) * channels + c] = int32_t(std::lround(limited));
        }
    }
    return s;
}

std::vector<int16_t> Signal16(uint32_t frames, uint32_t channels)
{
    std::vector<int16_t> s(size_t(frames) * channels);
    uint32_t noise = 777;
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // Passages of 3000 frames do not line up with the 2048-frame blocks, and the two
            // channels are loud in turn, so the channels of one block can need different types.
            const bool loud = (i / 3000 + c) % 2 != 0;
            const double v = (loud ? 30000.0 : 2000.0) * std::sin(double(i) * (0.002 + 0.001 * c)) +
                             (loud ? double(int32_t(noise) >> 20) : 0.0);
            s[size_t(i) * channels + c] = int16_t(std::lround(v > 32767 ? 32767 : v < -32768 ? -32768 : v));
        }
    return s;
}

} // namespace

TEST(SampleCodec, SilentMono24BitFramesCodeToTheFiguresOfTheFormat)
{
    // 98304 frames are 384 * 256. A silent mono block takes 1 type byte, 12 bytes of seeds and 256
    // residual bytes, so the full blocks make 384 * 269 = 103296; the closing block without frames
    // adds 1 + 12 and gives 103309.
    const std::vector<int32_t> silence(98304, 0);
    tCodedStream out;
    ASSERT_EQ(kCodecOk, EncodeStream24(silence.data(), 98304, 1, 0, out));
    // 384 full blocks and one of no frames, each of type 5 with its seeds.
    EXPECT_EQ(103309u, out.bytes.size());
    EXPECT_EQ(385u, out.typeBytes);
    EXPECT_EQ(384u, out.fullBlocks);
    EXPECT_EQ(0u, out.lastFrames);
    // Equal block sizes let each type byte be found by multiplication; the last index, 384, lands
    // on the closing block at byte 103296.
    for (uint32_t b = 0; b < 385; ++b)
        ASSERT_EQ(5, out.bytes[size_t(b) * (1 + 12 + 256)]) << "block " << b;
    std::vector<int32_t> back;
    ASSERT_TRUE(DecodeStream24(out.bytes.data(), out.bytes.size(), 98304, 1, 0, false, back));
    EXPECT_EQ(silence, back);
}

TEST(SampleCodec, AFrameTakesTheSmallestTypeThatHoldsItsResiduals)
{
    // The ranges are symmetric: type 5 holds -127 to 127, type 4 -2047 to 2047 and type 3 -32767
    // to 32767. The lowest two's complement value of a width, such as -128, already needs the next
    // type. What type 3 cannot hold goes to type 2, which stores three bytes a sample and no
    // seeds.
    struct
    {
        int32_t low, high;
        uint32_t frames;
        uint8_t type;
    } const cases[] = {
        {-127, 127, 256, 5},
        {0, 128, 256, 4},
        {-128, 0, 256, 4},
        {-2047, 2047, 256, 4},
        {0, 2048, 256, 3},
        {-32767, 0, 256, 3},
        {0, 32768, 256, 2},
        {-32768, 0, 256, 2},
        {0, 0, 0, 5},
        // Residual pairs need an even count: an odd frame goes up a type.
        {0, 128, 255, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.type, Codec24FrameType(c.low, c.high, c.frames))
            << c.low << ".." << c.high << " " << c.frames;
    // Type, frames, and bytes without the type byte. Type 4 packs two residuals in 3 bytes and
    // rounds up to whole pairs, so 3 frames take 12 + 2 * 3 = 18.
    const uint32_t sizes[][3] = {{2, 256, 768}, {3, 256, 524}, {4, 256, 396}, {5, 256, 268}, {4, 3, 18}};
    for (const auto& s : sizes)
        EXPECT_EQ(s[2], Codec24FrameBytes(uint8_t(s[0]), s[1])) << "type " << s[0];
}

TEST(SampleCodec, TwentyFourBitStreamsRoundTripExactly)
{
    for (uint32_t channels : {1u, 2u}) {
        // 98304 is a whole number of blocks, 100001 leaves 161 frames over (390 * 256 = 99840),
        // and 300 leaves 44.
        for (uint32_t frames : {98304u, 100001u, 300u}) {
            SCOPED_TRACE(std::to_string(channels) + " channel(s), " + std::to_string(frames) + " frames");
            const std::vector<int32_t> s = Signal24(frames, channels);
            tCodedStream out;
            ASSERT_EQ(kCodecOk, EncodeStream24(s.data(), frames, channels, 0, out));
            // A closing block is written even when it has no frames, so the count is the quotient
            // plus one: 385, 391 and 2 for each channel.
            EXPECT_EQ((frames / 256 + 1) * channels, out.typeBytes);
            std::vector<int32_t> back;
            ASSERT_TRUE(DecodeStream24(out.bytes.data(), out.bytes.size(), frames, channels, 0, false, back));
            ASSERT_EQ(s, back);
            // A cut stream is refused rather than read past its end.
            EXPECT_FALSE(
                DecodeStream24(out.bytes.data(), out.bytes.size() - 1, frames, channels, 0, false, back));
        }
    }
    // Neither one nor two channels, and a shift the format has not, are refused.
    const std::vector<int32_t> few(300 * 3, 0);
    std::vector<int32_t> none;
    tCodedStream refused;
    EXPECT_EQ(kCodecChannels, EncodeStream24(few.data(), 300, 3, 0, refused));
    EXPECT_EQ(kCodecChannels, EncodeStream24(few.data(), 300, 0, 0, refused));
    EXPECT_EQ(kCodecShift, EncodeStream24(few.data(), 300, 1, 5, refused));
    EXPECT_TRUE(refused.bytes.empty());
    EXPECT_FALSE(DecodeStream24(reinterpret_cast<const uint8_t*>(few.data()), 100, 10, 3, 0, false, none));
    const std::vector<int16_t> few16(30, 0);
    EXPECT_EQ(kCodecChannels, EncodeStream16(few16.data(), 10, 3, refused));

    // The long signal uses every type.
    const std::vector<int32_t> s = Signal24(98304, 1);
    tCodedStream out;
    ASSERT_EQ(kCodecOk, EncodeStream24(s.data(), 98304, 1, 0, out));
    bool seen[6] = {};
    size_t at = 0;
    // Walks the mono stream by its own type bytes, since block sizes vary here. A single wrong
    // size would send the walk to a wrong byte, so landing exactly on the end checks the whole
    // layout.
    for (uint32_t b = 0; b <= 384; ++b) {
        const uint8_t type = out.bytes[at];
        // These bounds also guard seen[type], which has no element past 5.
        ASSERT_GE(type, 2);
        ASSERT_LE(type, 5);
        seen[type] = true;
        at += 1 + Codec24FrameBytes(type, b < 384 ? 256 : 0);
    }
    EXPECT_EQ(out.bytes.size(), at);
    EXPECT_TRUE(seen[2] && seen[3] && seen[4] && seen[5]);
}

TEST(SampleCodec, TwentyBitAndEighteenBitCodingKeepTheTopBitsAndFillTheRest)
{
    const std::vector<int32_t> s = Signal24(20000, 2);
    for (uint32_t shift : {4u, 6u}) {
        tCodedStream out;
        ASSERT_EQ(kCodecOk, EncodeStream24(s.data(), 20000, 2, shift, out));
        std::vector<int32_t> back;
        ASSERT_TRUE(DecodeStream24(out.bytes.data(), out.bytes.size(), 20000, 2, shift, false, back));
        // Of the low bits dropped, the two highest must come back as zero and the rest may hold
        // fill: for shift 4, 15 & ~3 = 12 must be clear; for shift 6, 63 & ~15 = 48.
        const int32_t fill = shift == 4 ? 3 : 15;
        for (size_t i = 0; i < s.size(); ++i) {
            ASSERT_EQ(s[i] >> shift, back[i] >> shift) << "shift " << shift << " sample " << i;
            ASSERT_EQ(0, back[i] & ((1 << shift) - 1) & ~fill) << "shift " << shift << " sample " << i;
        }
    }
}

TEST(SampleCodec, SixteenBitStreamsRoundTripExactly)
{
    for (uint32_t channels : {1u, 2u}) {
        for (uint32_t frames : {98304u, 100001u, 1u}) {
            SCOPED_TRACE(std::to_string(channels) + " channel(s), " + std::to_string(frames) + " frames");
            const std::vector<int16_t> s = Signal16(frames, channels);
            tCodedStream out;
            ASSERT_EQ(kCodecOk, EncodeStream16(s.data(), frames, channels, out));
            // Unlike the 24-bit stream, this one has no empty closing block, so the count rounds
            // up: 98304 frames give 48 blocks, 100001 give 49 and 1 gives 1.
            EXPECT_EQ((frames + 2047) / 2048 * channels, out.typeBytes);
            std::vector<int16_t> back;
            ASSERT_TRUE(DecodeStream16(out.bytes.data(), out.bytes.size(), frames, channels, back));
            ASSERT_EQ(s, back);
        }
    }
    // A quiet mono block is type 1: its type byte, two seeds and a byte a frame.
    const std::vector<int16_t> quiet(2048 * 3, 5);
    tCodedStream out;
    ASSERT_EQ(kCodecOk, EncodeStream16(quiet.data(), 2048 * 3, 1, out));
    EXPECT_EQ(3u * (1 + 4 + 2048), out.bytes.size());
    EXPECT_EQ(1, out.bytes[0]);
}

// The engine's decoder reads the coder's blocks, block by block as it streams, to the
// samples the coder's own decoder gives.
TEST(SampleCodec, TheEnginesDecoderReadsTheCodedBlocksToTheSameSamples)
{
    for (uint32_t channels : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s)");
        // A whole number of blocks. The coder still adds a closing block without frames, and its
        // type bytes are what the 200th decode reads as the next types, so kDecodeLast is not
        // needed here.
        const uint32_t frames = 256 * 200;
        const std::vector<int32_t> s = Signal24(frames, channels);
        for (uint32_t shift : {0u, 4u}) {
            tCodedStream out;
            ASSERT_EQ(kCodecOk, EncodeStream24(s.data(), frames, channels, shift, out));
            std::vector<int32_t> expected;
            ASSERT_TRUE(
                DecodeStream24(out.bytes.data(), out.bytes.size(), frames, channels, shift, false, expected));
            tDecoderState state = {};
            state.dwFillShift = shift;
            // The first type bytes are taken by hand; after that DecodeSamples, with
            // kDecodeHeaders, picks up the next ones at the end of each block. Reading therefore
            // starts past the first ones, at = channels.
            state.bLeftType = out.bytes[0];
            state.bRightType = channels == 2 ? out.bytes[1] : 0;
            std::vector<float> left(frames), right(frames);
            uint8_t* l = reinterpret_cast<uint8_t*>(left.data());
            uint8_t* r = reinterpret_cast<uint8_t*>(right.data());
            size_t at = channels;
            const uint32_t flags = kDecodeHeaders | (channels == 2 ? uint32_t(kDecodeStereo) : 0u);
            for (uint32_t b = 0; b < frames / 256; ++b) {
                // Must come before DecodeSamples, which replaces the types in state with those of
                // the next block.
                const uint32_t bytes = FrameBytes(state.bLeftType, state.bRightType, 256, channels == 2);
                ASSERT_EQ(256u * 4 * channels, DecodeSamples(state, out.bytes.data() + at, l, r, 256,
                                                             uint32_t(out.bytes.size() - at), flags))
                    << "block " << b;
                at += bytes;
            }
            for (uint32_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < channels; ++c) {
                    const float got = c ? right[i] : left[i];
                    // A 24-bit integer fits a float's significand and 8388608 is a power of two,
                    // so the division loses nothing and exact equality holds.
                    ASSERT_EQ(float(expected[size_t(i) * channels + c]) / 8388608.0f, got)
                        << "shift " << shift << " frame " << i << " channel " << c;
                }
        }
    }
    for (uint32_t channels : {1u, 2u}) {
        const uint32_t frames = 2048 * 40;
        const std::vector<int16_t> s = Signal16(frames, channels);
        tCodedStream out;
        ASSERT_EQ(kCodecOk, EncodeStream16(s.data(), frames, channels, out));
        tDecoderState state = {};
        state.bLeftType = out.bytes[0];
        state.bRightType = channels == 2 ? out.bytes[1] : 0;
        std::vector<int16_t> left(frames), right(frames);
        uint8_t* l = reinterpret_cast<uint8_t*>(left.data());
        uint8_t* r = reinterpret_cast<uint8_t*>(right.data());
        size_t at = channels;
        for (uint32_t b = 0; b < frames / 2048; ++b) {
            // No closing block follows in a 16-bit stream, so the last block has no next type to
            // read and must be flagged.
            const uint32_t last = b + 1 == frames / 2048 ? uint32_t(kDecodeLast) : 0u;
            const uint32_t flags = kDecodeHeaders | last | (channels == 2 ? uint32_t(kDecodeStereo) : 0u);
            const uint32_t bytes = FrameBytes(state.bLeftType, state.bRightType, 2048, channels == 2);
            ASSERT_NE(0u, DecodeSamples(state, out.bytes.data() + at, l, r, 2048,
                                        uint32_t(out.bytes.size() - at), flags))
                << "block " << b;
            at += bytes;
        }
        EXPECT_EQ(out.bytes.size() + channels, at) << "the last block's type bytes are counted once more";
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                ASSERT_EQ(s[size_t(i) * channels + c], c ? right[i] : left[i])
                    << "frame " << i << " channel " << c;
    }
}

TEST(SampleCodec, TheLxavRecordHasTheSizeAndFieldsOfItsStream)
{
    const std::vector<int32_t> s24 = Signal24(1000, 2);
    const std::vector<int16_t> s16 = Signal16(5000, 2);
    for (uint32_t channels : {1u, 2u}) {
        tCodedStream a, b;
        // Both channel counts code the same 1000 samples, as 1000 mono or 500 stereo frames.
        ASSERT_EQ(kCodecOk, EncodeStream24(s24.data(), 1000 / channels, channels, 6, a));
        ASSERT_EQ(kCodecOk, EncodeStream16(s16.data(), 5000 / channels, channels, b));
        const std::vector<uint8_t> l24 = MakeLxav24(a, channels, 6, true);
        const std::vector<uint8_t> l16 = MakeLxav16(b, channels);
        ASSERT_EQ(channels == 2 ? 88u : 68u, l24.size());
        ASSERT_EQ(channels == 2 ? 60u : 48u, l16.size());
        EXPECT_EQ(3u, ReadU32(l24.data(), 0));
        EXPECT_EQ(1u, ReadU32(l24.data(), 4));
        EXPECT_EQ(256u, ReadU32(l24.data(), 8));
        EXPECT_EQ(a.typeBytes, ReadU32(l24.data(), 12));
        EXPECT_EQ(0u, ReadU32(l24.data(), 16));
        EXPECT_EQ(a.bytes[0], ReadU32(l24.data(), 36));
        // Full blocks, the last block's frames and the shift close the record; the
        // shift sits where the engine reads it.
        EXPECT_EQ(a.fullBlocks, ReadU32(l24.data(), uint32_t(l24.size()) - 12));
        EXPECT_EQ(a.lastFrames, ReadU32(l24.data(), uint32_t(l24.size()) - 8));
        EXPECT_EQ(6u, ReadU32(l24.data(), channels == 2 ? 84 : 64));
        EXPECT_EQ(1u, ReadU32(l16.data(), 0));
        EXPECT_EQ(0u, ReadU32(l16.data(), 4));
        EXPECT_EQ(2048u, ReadU32(l16.data(), 8));
        EXPECT_EQ(b.typeBytes, ReadU32(l16.data(), 12));
        EXPECT_EQ(0u, ReadU32(l16.data(), 16));
        // The frames each stream decodes to: told by the 24-bit record, found by walking
        // the 16-bit blocks; a cut record or a missing stream tells nothing.
        uint32_t frames = 0;
        // The record alone is enough here, so the stream may be null: 1000 frames are 3 * 256 +
        // 232, and 500 are 256 + 244.
        EXPECT_TRUE(PackedFrames(l24, true, nullptr, 0, channels, frames));
        EXPECT_EQ(1000 / channels, frames);
        // The walk has to measure the short last block: 5000 frames are 2 * 2048 + 904, and 2500
        // are 2048 + 452.
        EXPECT_TRUE(PackedFrames(l16, false, b.bytes.data(), b.bytes.size(), channels, frames));
        EXPECT_EQ(5000 / channels, frames);
        // 40 bytes end before the count of full blocks, which sits at offset 56 in mono and 76 in
        // stereo.
        const std::vector<uint8_t> cut(l24.begin(), l24.begin() + 40);
        EXPECT_FALSE(PackedFrames(cut, true, nullptr, 0, channels, frames));
        EXPECT_FALSE(PackedFrames(l16, false, nullptr, 0, channels, frames));
    }
}
