// A wave's format conversions through the codec: each kind to each format, the data the
// wave holds afterwards, the answers for what cannot be done, and a failure that leaves
// the wave as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "instfile/InstrWave.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveFiles.h"

namespace {

typedef std::vector<uint8_t> Bytes;

std::vector<int32_t> Tone24(uint32_t frames, uint32_t channels)
{
    std::vector<int32_t> s(size_t(frames) * channels);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int32_t(std::lround(3000000.0 * std::sin(double(i) * 0.013)) + int32_t(i % 7));
    return s;
}

class WaveCodec : public ::testing::Test
{
protected:
    void SetUp() override { CMessageBoxRecorder::Reset(); }

    // A wave imported from a new file of the samples.
    void Import(CInstrWave& wave, const std::string& name, const tTestWave& w)
    {
        const std::string path = dir.File(name);
        ASSERT_TRUE(WriteBytesToFile(path, BuildWaveFile(w)));
        ASSERT_EQ(1, wave.ImportWavFile(path.c_str(), false, true));
    }
    static tTestWave Wave24(const std::vector<int32_t>& s, uint16_t channels)
    {
        tTestWave w;
        w.channels = channels;
        w.bitsPerSample = 24;
        w.data = Pcm24(s);
        return w;
    }
    static Bytes Data(CInstrWave& wave)
    {
        const std::vector<uint8_t>* d = wave.LoadData();
        return d ? *d : Bytes();
    }

    CTempDir dir;
};

} // namespace

// Plain 24-bit to accelerated 24-bit and back gives the same samples; to 16-bit keeps
// each sample's top 16 bits; 16-bit to accelerated 16-bit and back is exact.
TEST_F(WaveCodec, ConversionsChangeTheWavesFormatAndKeepItsSamples)
{
    const std::vector<int32_t> s = Tone24(98304 + 100, 2);
    CInstrWave wave;
    Import(wave, "a.wav", Wave24(s, 2));
    const Bytes plain24 = Data(wave);
    const std::string original = wave.GetSourcePath();
    bool changed = false;
    ASSERT_EQ(1, wave.ConvertFormat(1, false, 0, false, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(kCodecKind24Accelerated, wave.GetCodecKind());
    EXPECT_TRUE(wave.OwnsSource());
    EXPECT_LT(wave.GetDataSize(), plain24.size());
    EXPECT_TRUE(FileExists(original)) << "the user's file is never touched";

    changed = false;
    ASSERT_EQ(1, wave.ConvertFormat(0, false, 0, false, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(kCodecKind24, wave.GetCodecKind());
    EXPECT_EQ(plain24, Data(wave));
    wave.FreeData();

    ASSERT_EQ(1, wave.ConvertFormat(4, false, 0, false, &changed));
    EXPECT_EQ(kCodecKind16, wave.GetCodecKind());
    const Bytes plain16 = Data(wave);
    ASSERT_EQ(s.size() * 2, plain16.size());
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(int16_t(s[i] >> 8), int16_t(plain16[2 * i] | plain16[2 * i + 1] << 8)) << i;
    wave.FreeData();

    ASSERT_EQ(1, wave.ConvertFormat(5, false, 0, false, &changed));
    EXPECT_EQ(kCodecKind16Accelerated, wave.GetCodecKind());
    wave.FreeData();
    ASSERT_EQ(1, wave.ConvertFormat(4, false, 0, false, &changed));
    EXPECT_EQ(kCodecKind16, wave.GetCodecKind());
    EXPECT_EQ(plain16, Data(wave));
    EXPECT_EQ(2, wave.GetFormat().channels);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

// What cannot be done answers its code and leaves the wave as it was.
TEST_F(WaveCodec, RefusedConversionsLeaveTheWaveAsItWas)
{
    CInstrWave looped;
    tTestWave w = Wave24(Tone24(100000, 1), 1);
    w.withSmpl = true;
    w.loops = {{100, 5000}};
    Import(looped, "looped.wav", w);
    const std::string source = looped.GetSourcePath();
    bool changed = false;
    EXPECT_EQ(2, looped.ConvertFormat(1, false, 0, false, &changed));
    EXPECT_EQ(2, looped.ConvertFormat(5, false, 0, false, &changed));
    EXPECT_EQ(source, looped.GetSourcePath());
    EXPECT_EQ(kCodecKind24, looped.GetCodecKind());
    EXPECT_EQ(6, looped.ConvertFormat(9, false, 0, false, &changed));
    EXPECT_EQ(0, looped.ConvertFormat(0, false, 0, false, &changed));
    EXPECT_FALSE(changed);

    CInstrWave sixteen;
    tTestWave w16;
    w16.channels = 2;
    w16.data = Pcm16(std::vector<int16_t>(2 * 1000, 7));
    Import(sixteen, "sixteen.wav", w16);
    EXPECT_EQ(7, sixteen.ConvertFormat(0, false, 0, false, &changed));
    EXPECT_EQ(7, sixteen.ConvertFormat(2, false, 0, false, &changed));
    EXPECT_EQ(0, sixteen.ConvertFormat(4, false, 0, false, &changed));
    // Too short for the accelerated format: the codec's own answer; the wave keeps a
    // copy of its data and its format.
    EXPECT_EQ(12, sixteen.ConvertFormat(5, false, 0, false, &changed));
    EXPECT_EQ(kCodecKind16, sixteen.GetCodecKind());
    EXPECT_EQ(6, sixteen.RunCodec("XYZ", false, 0));
    EXPECT_EQ(6, sixteen.RunCodec("WDXL24", false, 19));
    EXPECT_EQ(9, sixteen.RunCodec("W2416", false, 0)) << "not 24-bit: the codec's -1";

    // Plain 16-bit stereo to plain 16-bit with the mono flag and the right channel.
    CInstrWave stereo;
    std::vector<int16_t> lr;
    for (int i = 0; i < 500; ++i) {
        lr.push_back(int16_t(i));
        lr.push_back(int16_t(-3 * i));
    }
    tTestWave ws;
    ws.channels = 2;
    ws.data = Pcm16(lr);
    Import(stereo, "stereo.wav", ws);
    EXPECT_EQ(0, stereo.ConvertFormat(4, false, 2, false, &changed));
    changed = false;
    EXPECT_EQ(1, stereo.ConvertFormat(4, true, 2, false, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(1, stereo.GetFormat().channels);
    const Bytes right = Data(stereo);
    ASSERT_EQ(1000u, right.size());
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(int16_t(-3 * i), int16_t(right[2 * i] | right[2 * i + 1] << 8));
}

// Each accelerated precision keeps the samples to its own number of bits: decoded back
// to plain 24-bit, the error against the source is nothing at 24 bits and, at 20 and 18
// bits, as large as that precision's step allows and no larger.
TEST_F(WaveCodec, AcceleratedPrecisionsKeepTheirNumberOfBits)
{
    const std::vector<int32_t> s = Tone24(98304 + 100, 2);
    const struct
    {
        int operation;
        int bits;
    } cases[] = {{1, 24}, {2, 20}, {3, 18}};
    for (const auto& c : cases) {
        CInstrWave wave;
        char name[16];
        std::snprintf(name, sizeof name, "p%d.wav", c.bits);
        Import(wave, name, Wave24(s, 2));
        bool changed = false;
        ASSERT_EQ(1, wave.ConvertFormat(c.operation, false, 0, false, &changed)) << c.bits;
        wave.FreeData();
        ASSERT_EQ(1, wave.ConvertFormat(0, false, 0, false, &changed)) << c.bits;
        const Bytes decoded = Data(wave);
        ASSERT_EQ(s.size() * 3, decoded.size()) << c.bits;
        double squares = 0;
        int32_t largest = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const uint8_t* p = decoded.data() + 3 * i;
            const int32_t sample =
                int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            const int32_t error = sample - s[i];
            squares += double(error) * error;
            largest = std::max(largest, std::abs(error));
        }
        const double rms = std::sqrt(squares / double(s.size()));
        const double step = double(1 << (24 - c.bits));
        if (c.bits == 24) {
            EXPECT_EQ(0, largest);
            continue;
        }
        // A precision's error (rounding with its noise shaping) is about half its step;
        // two bits finer would be four times smaller, two bits coarser four times larger.
        EXPECT_LE(largest, int32_t(2 * step)) << c.bits << " bits, rms " << rms;
        EXPECT_GT(rms, step / 4) << c.bits << " bits";
        EXPECT_LT(rms, 3 * step / 4) << c.bits << " bits";
    }
}
